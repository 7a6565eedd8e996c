#pragma once
// Records every dongle call as one text line (call, arguments, status, bytes in hexadecimal) for
// support and tests, then passes it on to the real backend. Chosen with RIZOZU_TRACE=FILE. A trace
// that cannot be written is said so once on stderr; the calls go on untraced.
#include <cstdio>
#include <memory>
#include <string>

#include "link/FtdiApi.h"

namespace rizozu {

class TracingFtdiApi : public FtdiApi {
 public:
  // Throws std::runtime_error when the trace file cannot be created.
  TracingFtdiApi(std::unique_ptr<FtdiApi> inner, const std::string& path);
  ~TracingFtdiApi() override;
  TracingFtdiApi(const TracingFtdiApi&) = delete;
  TracingFtdiApi& operator=(const TracingFtdiApi&) = delete;

  FtStatus ListDeviceCount(uint32_t& count) override;
  FtStatus ListDeviceSerial(uint32_t index, char* buffer) override;
  FtStatus ListDeviceDescription(uint32_t index, char* buffer) override;
  FtStatus OpenBySerial(const char* serial, FtHandle& handle) override;
  FtStatus Close(FtHandle handle) override;
  FtStatus Read(FtHandle handle, uint8_t* buffer, uint32_t count, uint32_t& received) override;
  FtStatus Write(FtHandle handle, const uint8_t* buffer, uint32_t count,
                 uint32_t& written) override;
  FtStatus GetQueueStatus(FtHandle handle, uint32_t& rx_bytes) override;
  FtStatus CyclePort(FtHandle handle) override;
  FtStatus SetLatencyTimer(FtHandle handle, uint8_t ms) override;
  FtStatus SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) override;
  std::string ErrorDetail() const override { return inner_->ErrorDetail(); }

 private:
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Bytes(const uint8_t* data, uint32_t count);
  void Flush();
  // Says once, on stderr, that the trace is cut short.
  void CheckWritten(bool written);

  std::unique_ptr<FtdiApi> inner_;
  std::string path_;
  std::FILE* file_;
  bool failed_ = false;
};

}  // namespace rizozu
