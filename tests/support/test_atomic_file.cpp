// Files written under a temporary name and put in place by Commit.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kmAtomicFile.h"

namespace km {
namespace {

namespace fs = std::filesystem;

// A fresh folder of its own for each test, removed with the object.
class AtomicFileTest : public ::testing::Test {
 protected:
  // mkdtemp fills the six trailing X characters of the writable pattern in place and creates a
  // folder with a name no other caller holds, so parallel tests never share files; dir_ keeps the
  // resulting path.
  AtomicFileTest() {
    std::string pattern = (fs::path(testing::TempDir()) / "km_atomic_XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  // remove_all also takes whatever a test leaves behind, including a folder made under a target's
  // name.
  ~AtomicFileTest() override { fs::remove_all(dir_); }

  // Every target lies directly in dir_, so a temporary made beside its target shows up in Names().
  fs::path File(const std::string& name) const { return dir_ / name; }

  // Reads the file in binary mode; a missing file opens as a failed stream, whose iterator equals
  // end at once, giving an empty string.
  static std::string Content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Every name in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Lists direct entries only. A leftover temporary beside the target appears here, which is how
    // the tests check that nothing stays behind; sorting makes comparison with a literal vector
    // independent of directory order.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, TargetAppearsOnlyAtCommitWithTheWholeContent) {
  const fs::path target = File("out.pdf");
  TAtomicFileStream s(target);
  s.WriteString("%PDF-1.4 body");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(s.GetTempFileName().parent_path(), target.parent_path());  // same folder: rename never copies
  EXPECT_EQ(Content(s.GetTempFileName()), "%PDF-1.4 body");
  s.Commit();
  EXPECT_TRUE(s.IsCommitted());
  EXPECT_EQ(Content(target), "%PDF-1.4 body");
  // Only the target is left: the temporary became the target instead of staying beside it.
  EXPECT_EQ(Names(), std::vector<std::string>{"out.pdf"});
}

TEST_F(AtomicFileTest, AnOldFileStaysUntilCommitReplacesIt) {
  const fs::path target = File("out.pdf");
  // The unnamed ofstream is flushed and closed at the end of this statement, so the old file is on
  // disk before the stream opens.
  std::ofstream(target) << "old good file";
  {
    TAtomicFileStream s(target);
    s.WriteString("new");
    // Writes so far went only to the temporary, so the old bytes are still what the target holds.
    EXPECT_EQ(Content(target), "old good file");
    s.Commit();
  }
  // The stream's destructor ran after Commit and left the committed target in place.
  EXPECT_EQ(Content(target), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.pdf"});
}

TEST_F(AtomicFileTest, StreamDestroyedWithoutCommitLeavesNoTrace) {
  const fs::path target = File("out.pdf");
  std::ofstream(target) << "old good file";
  fs::path temp;
  {
    TAtomicFileStream s(target);
    // The temporary's name is kept so that its deletion can be checked once the stream is gone.
    temp = s.GetTempFileName();
    s.WriteString("half a file");
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(Content(target), "old good file");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.pdf"});
}

// "abcdef" gives size 6; seeking to 2 and writing "XY" gives "abXYef"; SetSize(5) cuts this to
// "abXYe"; reading up to 8 bytes from 0 returns 5.
TEST_F(AtomicFileTest, SeekReadAndResizeWorkBeforeCommit) {
  const fs::path target = File("patched.bin");
  TAtomicFileStream s(target);
  s.WriteString("abcdef");
  EXPECT_EQ(s.GetSize(), 6);
  s.Seek(2, TSeekOrigin::soBeginning);
  s.WriteString("XY");
  s.SetSize(5);
  s.SetPosition(0);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "abXYe");
  s.Commit();
  EXPECT_EQ(Content(target), "abXYe");
}

TEST_F(AtomicFileTest, CommittedStreamIsClosed) {
  TAtomicFileStream s(File("a.bin"));
  s.WriteString("x");
  s.Commit();
  EXPECT_NO_THROW(s.Commit());  // a second Commit changes nothing
  // After Commit the stream is closed, so any further use throws EkmStreamError.
  EXPECT_THROW(s.WriteString("y"), EkmStreamError);
  EXPECT_THROW(s.GetSize(), EkmStreamError);
  EXPECT_EQ(Content(File("a.bin")), "x");
}

TEST_F(AtomicFileTest, FinishedFileGetsTheUsualPermissions) {
  // The oracle: a file created the ordinary way under the same file creation mask.
  const fs::path plain = File("plain.bin");
  { TFileStream f(plain, TFileMode::fmCreate); }
  TAtomicFileStream s(File("atomic.bin"));
  s.Commit();
  struct stat a {}, b {};
  ASSERT_EQ(::stat(plain.c_str(), &a), 0);
  ASSERT_EQ(::stat(File("atomic.bin").c_str(), &b), 0);
  // Only the permission bits are compared, so file type bits do not matter; a temporary created
  // with a narrower mode would show here.
  EXPECT_EQ(a.st_mode & 0777, b.st_mode & 0777);
}

// A case for one bad target; label also becomes the test instance's name, and messagePart must
// appear somewhere in the exception's message.
struct BadTargetCase {
  const char* label;
  std::string name;        // relative to the test folder unless it is empty
  bool nameError;          // EkmFileNameError rather than a plain stream error
  std::string messagePart;
};

class AtomicFileBadTarget : public AtomicFileTest, public ::testing::WithParamInterface<BadTargetCase> {};

TEST_P(AtomicFileBadTarget, FailsWithAClearMessageAndCreatesNothing) {
  const BadTargetCase& c = GetParam();
  fs::create_directory(File("existing"));
  std::ofstream(File("plainfile")) << "x";
  // An empty name stays an empty path; joining it to the folder would name the test folder itself.
  const fs::path target = c.name.empty() ? fs::path() : File(c.name);
  // Taken after "existing" and "plainfile" are made, so they belong to the expected listing.
  const std::vector<std::string> before = Names();
  // Handlers are tried in order, so a name error is matched before the stream-error handler; any
  // other exception type escapes and fails the test.
  try {
    TAtomicFileStream s(target);
    ADD_FAILURE() << "no exception for " << c.label;
  } catch (const EkmFileNameError& e) {
    EXPECT_TRUE(c.nameError) << e.Message();
    EXPECT_NE(e.Message().find(c.messagePart), std::string::npos) << e.Message();
  } catch (const EkmStreamError& e) {
    EXPECT_FALSE(c.nameError) << e.Message();
    EXPECT_NE(e.Message().find(c.messagePart), std::string::npos) << e.Message();
  }
  // A failing constructor leaves no temporary behind.
  EXPECT_EQ(Names(), before);
  EXPECT_TRUE(fs::is_directory(File("existing")));  // a folder of the target's name is never removed
  EXPECT_TRUE(fs::is_empty(File("existing")));
}

INSTANTIATE_TEST_SUITE_P(
    Names, AtomicFileBadTarget,
    ::testing::Values(
        BadTargetCase{"empty", "", true, "without a name"},
        BadTargetCase{"folder only", "existing/", true, "the name is a folder, not a file"},
        BadTargetCase{"dot", "existing/.", true, "the name is a folder, not a file"},
        BadTargetCase{"dot dot", "existing/..", true, "the name is a folder, not a file"},
        BadTargetCase{"existing folder", "existing", true, "a folder of that name exists"},
        BadTargetCase{"missing folder", "missing/out.pdf", false, "the folder"},
        BadTargetCase{"file as folder", "plainfile/out.pdf", false, "is not a folder"}),
    [](const ::testing::TestParamInfo<BadTargetCase>& info) {
      std::string n = info.param.label;
      // Test instance names may hold only letters, digits and underscores, so "folder only"
      // becomes "folder_only".
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

// A folder created at the target's name after the stream opened makes Commit throw; the folder
// survives, the temporary is removed and the stream stays uncommitted.
TEST_F(AtomicFileTest, FolderAppearingUnderTheTargetNameMakesCommitFail) {
  const fs::path target = File("out.pdf");
  TAtomicFileStream s(target);
  s.WriteString("content");
  fs::create_directory(target);
  try {
    s.Commit();
    ADD_FAILURE() << "no exception";
  } catch (const EkmStreamError& e) {
    EXPECT_NE(e.Message().find("a folder of that name exists"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(s.IsCommitted());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(Names(), std::vector<std::string>{"out.pdf"});  // the temporary is gone as well
}

TEST_F(AtomicFileTest, VeryLongTargetNamesStillGetATemporary) {
  // A 250-character name sits near the 255-byte name limit of many file systems, so a temporary
  // named by extending the target's name would not fit.
  const fs::path target = File(std::string(250, 'n'));
  TAtomicFileStream s(target);
  s.WriteString("long");
  s.Commit();
  EXPECT_EQ(Content(target), "long");
}

TEST_F(AtomicFileTest, StreamsOnOneTargetInOneProcessNeverShareATemporary) {
  const fs::path target = File("shared.pdf");
  std::vector<std::unique_ptr<TAtomicFileStream>> streams;
  std::set<fs::path> temps;
  for (int i = 0; i < 16; ++i) {
    streams.push_back(std::make_unique<TAtomicFileStream>(target));
    temps.insert(streams.back()->GetTempFileName());
    streams.back()->WriteString("stream " + std::to_string(i));
  }
  // A set of 16 equal to 16 streams means no two temporaries had the same name.
  EXPECT_EQ(temps.size(), streams.size());
  for (auto& s : streams) s->Commit();
  EXPECT_EQ(Content(target), "stream 15");  // the last commit wins, whole
  EXPECT_EQ(Names(), std::vector<std::string>{"shared.pdf"});
}

// Child processes each hold a stream on the same target at the same moment
// and report their temporary names; only then do they write and commit.
TEST_F(AtomicFileTest, StreamsOnOneTargetInManyProcessesNeverShareATemporary) {
  constexpr int kChildren = 8;
  const fs::path target = File("shared.pdf");
  // names carries each child's temporary name to the parent; go is a gate: a child's read on it
  // returns 0 only when every write end is closed, which happens when the parent closes go[1]
  // (each child closes its own copy first).
  int names[2], go[2];
  ASSERT_EQ(::pipe(names), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(names[0]);
      ::close(go[1]);
      // Stays 1 unless the whole path succeeds, including after any exception; _exit ends the
      // child without running the parent's static destructors or flushing copied stdio buffers.
      int status = 1;
      try {
        TAtomicFileStream s(target);
        const std::string line = s.GetTempFileName().string() + "\n";
        // A pipe write of at most PIPE_BUF bytes is not interleaved with other writers, so each
        // child's line arrives whole.
        if (::write(names[1], line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
          char c;
          // Blocks until end of file, so every child holds an open stream, and its temporary,
          // before any of them writes.
          while (::read(go[0], &c, 1) > 0) {
          }
          // Each child writes 4096 bytes of its own letter, 'A' + i, so a mixed file would show
          // more than one letter.
          s.WriteString(std::string(4096, static_cast<char>('A' + i)));
          s.Commit();
          status = 0;
        }
      } catch (...) {
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(names[1]);
  ::close(go[0]);
  // A read may return part of a line or several lines; all keeps the unfinished tail until its
  // newline arrives.
  std::string all;
  char buf[512];
  std::set<std::string> temps;
  while (static_cast<int>(temps.size()) < kChildren) {
    const ssize_t n = ::read(names[0], buf, sizeof buf);
    // End of file or an error means no more names can come, so the loop stops instead of hanging
    // on a child that failed early.
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while ((eol = all.find('\n')) != std::string::npos) {
      temps.insert(all.substr(0, eol));
      all.erase(0, eol + 1);
    }
  }
  EXPECT_EQ(static_cast<int>(temps.size()), kChildren);  // distinct names, all alive at once
  // The children are all still waiting, so each name existing now proves the temporaries were
  // alive together.
  for (const std::string& t : temps) EXPECT_TRUE(fs::exists(t)) << t;
  ::close(go[1]);  // every child may go on
  ::close(names[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string content = Content(target);
  ASSERT_EQ(content.size(), 4096u);
  // Exactly 4096 bytes of one repeated letter: one child's commit replaced the file whole, with no
  // mixing.
  EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);  // one child's file, whole
  EXPECT_EQ(Names(), std::vector<std::string>{"shared.pdf"});
}

}  // namespace
}  // namespace km
