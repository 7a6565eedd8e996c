/*
 * Wraps another FtdiApi and passes each call through to it. After each call it writes one text
 * line to a trace file with the call's arguments and status, plus the bytes in hex for reads and
 * writes. The constructor opens the file and throws if it cannot be created; the destructor closes
 * it. The first failed write, flush or close prints a single message to stderr and sets failed_.
 * After that, Line and Bytes write nothing. Close flushes the file, so the trace is on disk once a
 * dongle has been closed.
 */
#include "link/TracingFtdiApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

namespace rizozu {

TracingFtdiApi::TracingFtdiApi(std::unique_ptr<FtdiApi> inner, const std::string& path)
    : inner_(std::move(inner)), path_(path), file_(std::fopen(path.c_str(), "w")) {
  if (!file_) throw std::runtime_error("Cannot create the USB trace file " + path);
}

TracingFtdiApi::~TracingFtdiApi() {
  CheckWritten(std::fclose(file_) == 0);
}

void TracingFtdiApi::CheckWritten(bool written) {
  if (written || failed_) return;
  failed_ = true;
  // errno is saved before fprintf, which may change it.
  const int error = errno;
  std::fprintf(stderr, "Cannot write the USB trace file %s (%s): the trace is cut short\n",
               path_.c_str(), std::strerror(error));
}

void TracingFtdiApi::Flush() {
  CheckWritten(std::fflush(file_) == 0);
}

void TracingFtdiApi::Line(const char* format, ...) {
  if (failed_) return;
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(file_, format, args);
  va_end(args);
  CheckWritten(written >= 0);
}

void TracingFtdiApi::Bytes(const uint8_t* data, uint32_t count) {
  if (failed_) return;
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < count; ++i) {
    // Each byte becomes a space and two hex digits, so 0x3A is written as " 3A".
    const char text[3] = {' ', kHex[data[i] >> 4], kHex[data[i] & 0xF]};
    std::fwrite(text, 1, 3, file_);
  }
  // The stream's error flag also reports any fwrite in the loop that failed.
  CheckWritten(std::fputc('\n', file_) != EOF && !std::ferror(file_));
}

FtStatus TracingFtdiApi::ListDeviceCount(uint32_t& count) {
  FtStatus s = inner_->ListDeviceCount(count);
  Line("ListDevices count status=%u count=%u\n", s, count);
  return s;
}

FtStatus TracingFtdiApi::ListDeviceSerial(uint32_t index, char* buffer) {
  FtStatus s = inner_->ListDeviceSerial(index, buffer);
  // The text is printed only on FT_OK, and the precision from strnlen keeps printf within the
  // buffer's size.
  Line("ListDevices serial index=%u status=%u text=\"%.*s\"\n", index, s,
       s == FT_OK ? static_cast<int>(strnlen(buffer, kSerialBufferSize)) : 0, buffer);
  return s;
}

FtStatus TracingFtdiApi::ListDeviceDescription(uint32_t index, char* buffer) {
  FtStatus s = inner_->ListDeviceDescription(index, buffer);
  Line("ListDevices description index=%u status=%u text=\"%.*s\"\n", index, s,
       s == FT_OK ? static_cast<int>(strnlen(buffer, kDescriptionBufferSize)) : 0, buffer);
  return s;
}

FtStatus TracingFtdiApi::OpenBySerial(const char* serial, FtHandle& handle) {
  FtStatus s = inner_->OpenBySerial(serial, handle);
  Line("OpenEx serial=\"%s\" status=%u handle=%lu\n", serial, s,
       static_cast<unsigned long>(handle));
  return s;
}

FtStatus TracingFtdiApi::Close(FtHandle handle) {
  FtStatus s = inner_->Close(handle);
  Line("Close handle=%lu status=%u\n", static_cast<unsigned long>(handle), s);
  Flush();
  return s;
}

FtStatus TracingFtdiApi::Read(FtHandle handle, uint8_t* buffer, uint32_t count,
                              uint32_t& received) {
  FtStatus s = inner_->Read(handle, buffer, count, received);
  // This line has no newline; Bytes appends the hex data and ends the line.
  Line("Read count=%u status=%u received=%u data", count, s, received);
  // Taking the smaller of received and count keeps the dump inside the buffer; a failed read dumps
  // no bytes.
  Bytes(buffer, s == FT_OK ? std::min(received, count) : 0);
  return s;
}

FtStatus TracingFtdiApi::Write(FtHandle handle, const uint8_t* buffer, uint32_t count,
                               uint32_t& written) {
  FtStatus s = inner_->Write(handle, buffer, count, written);
  Line("Write count=%u status=%u written=%u data", count, s, written);
  // Every byte asked for is logged, even when written reports fewer.
  Bytes(buffer, count);
  return s;
}

FtStatus TracingFtdiApi::GetQueueStatus(FtHandle handle, uint32_t& rx_bytes) {
  FtStatus s = inner_->GetQueueStatus(handle, rx_bytes);
  Line("GetQueueStatus status=%u rx=%u\n", s, rx_bytes);
  return s;
}

FtStatus TracingFtdiApi::CyclePort(FtHandle handle) {
  FtStatus s = inner_->CyclePort(handle);
  Line("CyclePort status=%u\n", s);
  return s;
}

FtStatus TracingFtdiApi::SetLatencyTimer(FtHandle handle, uint8_t ms) {
  FtStatus s = inner_->SetLatencyTimer(handle, ms);
  Line("SetLatencyTimer ms=%u status=%u\n", ms, s);
  return s;
}

FtStatus TracingFtdiApi::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  FtStatus s = inner_->SetBitMode(handle, mask, mode);
  Line("SetBitMode mask=0x%02X mode=%u status=%u\n", mask, mode, s);
  return s;
}

}  // namespace rizozu
