#include "kmPDFObjectWriter.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "kmPDFFormat.h"

namespace km {

namespace {

std::string Dec(std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string ZeroPadded(std::int64_t v, std::size_t width) {
  std::string s = Dec(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// A cross-reference offset has ten digits.
constexpr std::int64_t kMaxOffset = 9'999'999'999;

// Output bytes collect up to this many before they go to the stream.
constexpr std::size_t kOutputChunk = 64 * 1024;

}  // namespace

std::string TkmPDFObjectWriter::MakeObjRef(int objNo) { return Dec(objNo) + " 0 R"; }

std::string TkmPDFObjectWriter::MakeObjHead(int objNo) { return Dec(objNo) + " 0 obj"; }

std::string TkmPDFObjectWriter::MakeXRef(std::int64_t offset, int genNo, char fn) {
  return ZeroPadded(offset, 10) + " " + ZeroPadded(genNo, 5) + " " + std::string(1, fn);
}

void TkmPDFObjectWriter::Begin(TStream& out, int reserved) {
  LeaveOutput();
  out_ = &out;
  last_obj_no_ = reserved;
  offsets_.assign(static_cast<std::size_t>(reserved) + 1, -1);
  ClearDeferred();
}

void TkmPDFObjectWriter::End() {
  LeaveOutput();
  out_ = nullptr;
  cipher_ = nullptr;
  last_obj_no_ = 0;
  offsets_.clear();
  ClearDeferred();
}

int TkmPDFObjectWriter::GetNewObjNo() {
  ++last_obj_no_;
  offsets_.resize(static_cast<std::size_t>(last_obj_no_) + 1, -1);
  return last_obj_no_;
}

std::int64_t TkmPDFObjectWriter::Position() {
  WritePendingStream();
  if (out_ == nullptr) return 0;
  return collected_.empty() ? out_->GetSize() : collected_at_ + static_cast<std::int64_t>(collected_.size());
}

void TkmPDFObjectWriter::Write(std::string_view bytes) {
  if (out_ == nullptr) throw std::logic_error("PDF object writer: no document started");
  WritePendingStream();
  if (collected_.size() + bytes.size() > kOutputChunk) FlushOutput();
  if (bytes.size() >= kOutputChunk) {
    // Large data (an image, a font) goes out as it is, without a copy.
    out_->Seek(0, TSeekOrigin::soEnd);
    out_->WriteString(bytes);
    return;
  }
  if (collected_.empty()) {
    collected_at_ = out_->GetSize();
    collected_.reserve(kOutputChunk);
  }
  collected_.append(bytes);
}

void TkmPDFObjectWriter::Flush() {
  WritePendingStream();
  FlushOutput();
}

void TkmPDFObjectWriter::LeaveOutput() {
  DropPendingStream();
  try {
    FlushOutput();
  } catch (...) {
    // A document that ends by an error keeps what could be written; the
    // error that ended it is the one its caller hears of.
  }
}

void TkmPDFObjectWriter::FlushOutput() {
  if (collected_.empty() || out_ == nullptr) return;
  // Taken out first: bytes that failed to go out are not tried again.
  const std::string bytes = std::exchange(collected_, std::string());
  out_->Seek(0, TSeekOrigin::soEnd);
  out_->WriteString(bytes);
}

void TkmPDFObjectWriter::CheckNumber(int objNo) const {
  if (objNo < 1 || objNo > last_obj_no_)
    throw std::logic_error("PDF object writer: object " + Dec(objNo) + " was never reserved");
}

std::string TkmPDFObjectWriter::ObjectText(std::string_view body, int objNo, bool complete) {
  std::string text = MakeObjHead(objNo) + "\r\n";
  if (body.find("\r\n") != std::string_view::npos) {
    text += "<<\r\n";
    text += body;
    text += ">>";
  } else {
    text += body;
  }
  text += "\r\n";
  if (complete) text += "endobj\r\n";
  return text;
}

void TkmPDFObjectWriter::WriteObj(std::string_view body, int objNo, bool complete) {
  CheckNumber(objNo);
  AppendXRef(Position(), objNo);
  Write(ObjectText(body, objNo, complete));
}

void TkmPDFObjectWriter::Emit(std::string_view bytes, bool deferred) {
  if (deferred)
    deferred_ += bytes;
  else
    Write(bytes);
}

void TkmPDFObjectWriter::StartObject(int objNo, bool deferred) {
  if (deferred)
    AppendDeferredXRef(DeferredPosition(), objNo);
  else
    AppendXRef(Position(), objNo);
}

std::int64_t TkmPDFObjectWriter::WriteStreamObj(int objNo, TMemoryStream& data, const TkmPDFStreamOptions& options,
                                                const TkmPDFStreamDictionary& dictionary) {
  CheckNumber(objNo);
  if (options.LengthObjNo > 0) CheckNumber(options.LengthObjNo);
  TMemoryStream packed;
  TMemoryStream* payload = &data;
  if (options.Compress) {
    CompressStream(data, packed, true, options.Level);
    payload = &packed;
  }
  if (cipher_ != nullptr) cipher_->EncryptStream(*payload, objNo);
  const std::int64_t length = payload->GetSize();

  std::string keys;
  TkmPDFValues dict = Values(keys, objNo);
  dictionary(dict, length);
  CheckLengthKey(keys, objNo);
  EmitStreamObj(objNo, keys, *payload, options.LengthObjNo, options.Deferred);
  return length;
}

void TkmPDFObjectWriter::WriteStreamObjInBackground(int objNo, TMemoryStream& data, TkmCompressionLevel level,
                                                    int lengthObjNo, std::string keys) {
  CheckNumber(objNo);
  CheckNumber(lengthObjNo);
  CheckLengthKey(keys, objNo);
  // The worker holds one stream at a time.
  WritePendingStream();
  if (cipher_ != nullptr) {
    // The cipher's hook runs on the caller's thread, in the order of the objects.
    TMemoryStream packed;
    CompressStream(data, packed, true, level);
    data.Clear();
    cipher_->EncryptStream(packed, objNo);
    EmitStreamObj(objNo, keys, packed, lengthObjNo, false);
    return;
  }
  deflate_.Start(data, FlateLevel(level));
  pending_ = TPendingStream{objNo, lengthObjNo, std::move(keys)};
}

void TkmPDFObjectWriter::CheckLengthKey(std::string_view keys, int objNo) {
  if (keys.find("/Length") == std::string_view::npos)
    throw std::logic_error("PDF object writer: stream object " + Dec(objNo) + " without /Length");
}

void TkmPDFObjectWriter::WritePendingStream() {
  if (!pending_) return;
  const TPendingStream stream = std::move(*pending_);
  pending_.reset();
  const std::unique_ptr<TMemoryStream> payload = deflate_.Finish();
  EmitStreamObj(stream.ObjNo, stream.Keys, *payload, stream.LengthObjNo, false);
}

void TkmPDFObjectWriter::DropPendingStream() {
  if (!pending_) return;
  pending_.reset();
  try {
    deflate_.Finish();
  } catch (...) {
    // The document is abandoned: its compression failure has nobody to tell.
  }
}

void TkmPDFObjectWriter::EmitStreamObj(int objNo, std::string_view keys, TMemoryStream& payload, int lengthObjNo,
                                       bool deferred) {
  const std::int64_t length = payload.GetSize();
  constexpr std::string_view tail = "\r\nendstream\r\nendobj\r\n";
  StartObject(objNo, deferred);
  const std::string head = ObjectText(keys, objNo, false) + "stream\r\n";
  // The held-back bytes grow once by the whole object: appended piece by
  // piece, a large stream (a picture) would be copied again by the growth
  // that its last bytes cause. At least doubled, so that many objects still
  // cost few growths.
  if (deferred) {
    const std::size_t needed = deferred_.size() + head.size() + static_cast<std::size_t>(length) + tail.size();
    if (needed > deferred_.capacity()) deferred_.reserve(std::max(needed, 2 * deferred_.capacity()));
  }
  Emit(head, deferred);
  Emit(std::string_view(reinterpret_cast<const char*>(payload.Memory()), static_cast<std::size_t>(length)), deferred);
  Emit(tail, deferred);
  if (lengthObjNo > 0) {
    StartObject(lengthObjNo, deferred);
    Emit(ObjectText(Dec(length), lengthObjNo, true), deferred);
  }
}

void TkmPDFObjectWriter::AppendXRef(std::int64_t pos, int objNo) {
  CheckNumber(objNo);
  if (pos < 0 || pos > kMaxOffset)
    throw std::length_error("PDF object writer: offset outside the cross-reference range");
  std::int64_t& slot = offsets_[static_cast<std::size_t>(objNo)];
  if (slot < 0) slot = pos;
}

bool TkmPDFObjectWriter::IsWritten(int objNo) const {
  return objNo >= 1 && objNo <= last_obj_no_ && offsets_[static_cast<std::size_t>(objNo)] >= 0;
}

void TkmPDFObjectWriter::WriteDeferredObj(std::string_view body, int objNo, bool complete) {
  CheckNumber(objNo);
  AppendDeferredXRef(DeferredPosition(), objNo);
  deferred_ += ObjectText(body, objNo, complete);
}

void TkmPDFObjectWriter::WriteDeferred(std::string_view bytes) { deferred_.append(bytes); }

void TkmPDFObjectWriter::AppendDeferredXRef(std::int64_t posInBuffer, int objNo) {
  CheckNumber(objNo);
  deferred_xref_.emplace_back(posInBuffer, objNo);
}

void TkmPDFObjectWriter::FlushDeferred() {
  // Without deferred objects the output is not touched, so a stream the worker
  // compresses is not waited for here.
  if (deferred_.empty() && deferred_xref_.empty()) return;
  const std::int64_t base = Position();
  for (const auto& [pos, objNo] : deferred_xref_) AppendXRef(pos + base, objNo);
  if (!deferred_.empty()) Write(deferred_);
  ClearDeferred();
}

void TkmPDFObjectWriter::ClearDeferred() {
  deferred_.clear();
  deferred_xref_.clear();
}

void TkmPDFObjectWriter::WriteXRefAndTrailer(std::string_view trailerKeys) {
  const std::int64_t start = Position();
  // Free entries form a chain: each names the next free number, the last one 0.
  std::vector<int> free_numbers;
  for (int i = 1; i <= last_obj_no_; ++i)
    if (!IsWritten(i)) free_numbers.push_back(i);
  auto next_free = [&](std::size_t k) { return k < free_numbers.size() ? free_numbers[k] : 0; };

  std::string text = "xref\r\n0 " + Dec(last_obj_no_ + 1) + "\r\n";
  text += MakeXRef(next_free(0), 65535, 'f') + "\r\n";
  std::size_t k = 0;
  for (int i = 1; i <= last_obj_no_; ++i) {
    if (IsWritten(i)) {
      text += MakeXRef(offsets_[static_cast<std::size_t>(i)], 0, 'n') + "\r\n";
    } else {
      ++k;
      text += MakeXRef(next_free(k), 65535, 'f') + "\r\n";
    }
  }
  text += "trailer\r\n<<\r\n";
  text += trailerKeys;
  text += "\r\n>>\r\nstartxref\r\n" + Dec(start) + "\r\n%%EOF";
  Write(text);
  FlushOutput();
}

}  // namespace km
