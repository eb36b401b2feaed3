#pragma once
// The PDF object writer: object numbers, offsets and the cross-reference
// table. Every indirect object of a document goes through one writer, which
// remembers only where each object starts; numbers that other objects point
// to before their target exists are reserved ahead with GetNewObjNo.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kmFilters3.h"
#include "kmPDFSettings.h"
#include "kmPDFValues.h"
#include "kmStreams.h"

namespace km {

// How WriteStreamObj writes a stream object.
struct TkmPDFStreamOptions {
  // Flate-compress the data at Level.
  bool Compress = false;
  TkmCompressionLevel Level = TkmCompressionLevel::clMaxCompress;
  // When above 0, the object (reserved by the caller) that receives the
  // stream's length after the stream, for a dictionary that refers to it.
  int LengthObjNo = 0;
  // Into the current page's deferred objects instead of the output.
  bool Deferred = false;
};

// Composes a stream's dictionary once its final length (after compression
// and encryption) is known: keys in the caller's order, /Length among them.
using TkmPDFStreamDictionary = std::function<void(TkmPDFValues& dict, std::int64_t length)>;

class TkmPDFObjectWriter {
 public:
  // "n 0 R" and "n 0 obj".
  static std::string MakeObjRef(int objNo);
  static std::string MakeObjHead(int objNo);
  // One cross-reference line without its line end: ten-digit offset, blank,
  // five-digit generation, blank, the type letter ("0000001234 00000 n").
  static std::string MakeXRef(std::int64_t offset, int genNo, char fn);

  // Starts a document on `out` (not owned; it must outlive the document) with
  // the numbers 1..reserved already handed out. Offsets are the output's size
  // at the moment an object starts, so bytes the stream already holds count.
  void Begin(TStream& out, int reserved);
  // Hands the output what it has not had yet (a failure to write it is not
  // reported: End follows the document's last write or its failure) and
  // forgets the sink, the numbers, the offsets and the cipher.
  void End();
  bool Active() const { return out_ != nullptr; }

  // The next unused object number; numbers are never reused in a document.
  int GetNewObjNo();
  int LastObjNo() const { return last_obj_no_; }

  // The output's size: the offset of the next byte written.
  std::int64_t Position();
  // Appends bytes as they are (stream data, "stream\r\n", the header).
  // Small writes collect in the writer and reach the output in larger
  // pieces: all of them by the end of WriteXRefAndTrailer, or by End. The
  // writer must be the output's only writer meanwhile; bytes the output
  // holds before the writer's first byte count in the offsets.
  void Write(std::string_view bytes);
  // Hands the output every byte written so far.
  void Flush();

  // Writes one indirect object: a body containing CR LF is a dictionary body
  // and gets "<<\r\n" ... ">>" around it; then head, CR LF, body, CR LF and,
  // when `complete`, "endobj\r\n". The object's offset is recorded. Throws
  // std::logic_error for a number that was never handed out.
  void WriteObj(std::string_view body, int objNo, bool complete);

  // The cipher that encrypts the current document's strings and streams (not
  // owned; it must outlive the document); none: they are written as they are.
  void SetCipher(TkmPDFCipher* cipher) { cipher_ = cipher; }
  TkmPDFCipher* Cipher() const { return cipher_; }
  // The vocabulary for a value of object objNo, appending to `out`: its
  // strings are encrypted for that object when the document is encrypted.
  TkmPDFValues Values(std::string& out, int objNo) { return TkmPDFValues(out, cipher_, objNo); }
  // The vocabulary for values that are never encrypted: the trailer, the
  // encryption dictionary, the signature's contents.
  static TkmPDFValues PlainValues(std::string& out) { return TkmPDFValues(out); }

  // Writes object objNo as a stream object: the data (the stream's whole
  // content, which this may change) is compressed when asked and encrypted
  // for objNo; then `dictionary` composes the keys for the final length, and
  // the object is written like WriteObj (framed as a dictionary when the keys
  // hold CR LF), followed by "stream\r\n", the data and
  // "\r\nendstream\r\nendobj\r\n"; then, when options.LengthObjNo is set, the
  // length as that object. Returns the length. Throws std::logic_error when
  // the keys hold no /Length.
  std::int64_t WriteStreamObj(int objNo, TMemoryStream& data, const TkmPDFStreamOptions& options,
                              const TkmPDFStreamDictionary& dictionary);
  // Writes object objNo as a stream object of `data` Flate-compressed at
  // `level`, like WriteStreamObj, while the caller goes on: the data is
  // compressed on a worker thread, and the object and then its length object
  // lengthObjNo are written before any later byte reaches the output, so the
  // file is the same. `keys` is the dictionary; its /Length refers to
  // lengthObjNo. The bytes of `data` are taken over; it is left empty. A
  // document with a cipher is compressed and encrypted at once. Throws
  // std::logic_error for numbers never handed out or keys without /Length; a
  // failure of the compression is thrown by the call that writes the object.
  void WriteStreamObjInBackground(int objNo, TMemoryStream& data, TkmCompressionLevel level, int lengthObjNo,
                                  std::string keys);

  // Records that object objNo starts at byte `pos` of the output; for writers
  // that write an object's bytes themselves. The first record of a number wins.
  void AppendXRef(std::int64_t pos, int objNo);
  bool IsWritten(int objNo) const;

  // Objects that belong to the current page but are composed before the page's
  // own objects are written (image XObjects): they collect in a buffer with
  // offsets relative to it, and FlushDeferred appends them to the output and
  // rebases their offsets.
  void WriteDeferredObj(std::string_view body, int objNo, bool complete);
  void WriteDeferred(std::string_view bytes);
  std::int64_t DeferredPosition() const { return static_cast<std::int64_t>(deferred_.size()); }
  void AppendDeferredXRef(std::int64_t posInBuffer, int objNo);
  void FlushDeferred();
  void ClearDeferred();

  // Writes the cross-reference table (one subsection 0..LastObjNo) and the
  // trailer with the given dictionary keys, ending in "%%EOF". A number that
  // was handed out but never written gets a free entry, so every entry keeps
  // its place.
  void WriteXRefAndTrailer(std::string_view trailerKeys);

 private:
  static std::string ObjectText(std::string_view body, int objNo, bool complete);
  void CheckNumber(int objNo) const;
  static void CheckLengthKey(std::string_view keys, int objNo);

  // Hands the collected bytes to the output.
  void FlushOutput();
  // Before the output is let go: forgets the stream the worker compresses
  // and hands the output the collected bytes, without reporting a failure.
  void LeaveOutput();
  // Writes the stream object whose data the worker compresses, if any.
  void WritePendingStream();
  // Forgets that stream object, for a document that ends or is abandoned.
  void DropPendingStream();
  // Writes stream object objNo: its dictionary `keys`, "stream", the payload,
  // "endstream", and then, when lengthObjNo is above 0, the payload's length
  // as that object.
  void EmitStreamObj(int objNo, std::string_view keys, TMemoryStream& payload, int lengthObjNo, bool deferred);

  // Records where object objNo starts, in the output or in the deferred objects.
  void StartObject(int objNo, bool deferred);
  // Appends bytes to the output or to the deferred objects.
  void Emit(std::string_view bytes, bool deferred);

  TStream* out_ = nullptr;
  // Bytes for the output not handed to it yet, and the output's size when
  // the first of them was collected: a write per object (a system call for a
  // file), and the file's size asked at every offset, cost more than copying.
  std::string collected_;
  std::int64_t collected_at_ = 0;
  TkmPDFCipher* cipher_ = nullptr;
  int last_obj_no_ = 0;
  std::vector<std::int64_t> offsets_;  // by object number; -1 = not written
  std::string deferred_;
  std::vector<std::pair<std::int64_t, int>> deferred_xref_;

  // The stream object whose data deflate_ compresses.
  struct TPendingStream {
    int ObjNo = 0;
    int LengthObjNo = 0;
    std::string Keys;
  };
  std::optional<TPendingStream> pending_;
  TBackgroundDeflate deflate_;
};

}  // namespace km
