#pragma once
// The programmer board's AVR controller while held in reset: its serial programming interface
// (ISP).
#include <array>
#include <cstdint>
#include <vector>

namespace rizozu::virt {

// An instruction sooner than this after reset is taken finds the controller out of step.
constexpr uint64_t kResetSettleMs = 20;

struct AvrFuses {
  uint8_t low = 0x2F, high = 0x99, extended = 0xFF, lock = 0xFF;
};

// An ATmega128-class controller seen through its serial programming interface while held in
// reset. Instructions are four bytes; the instruction table in ControllerIsp.cpp is the place to
// add more.
class AvrController {
 public:
  static constexpr uint32_t kFlashSize = 0x20000;
  static constexpr uint32_t kPageSize = 256;
  static constexpr uint64_t kPageWriteMs = 5;
  static constexpr uint64_t kChipEraseMs = 9;

  AvrController();
  void EnterReset(uint64_t now);
  void ClockPulse();  // a loose SCK pulse: back in step, frame restarts
  uint8_t Exchange(uint8_t in, uint64_t now);
  bool HasFirmware() const;  // the reset vector is programmed

  std::vector<uint8_t>& Flash() { return flash_; }
  AvrFuses& Fuses() { return fuses_; }
  void SetNeverInStep(bool never) { never_in_step_ = never; }
  void SetVerifyFault(bool fault) { verify_fault_ = fault; }
  // True once after flash, fuses or lock changed.
  bool TakeChanged() {
    bool changed = changed_;
    changed_ = false;
    return changed;
  }

  using Frame = std::array<uint8_t, 4>;
  struct Instruction {
    uint8_t op, arg, arg_mask;
    uint8_t (AvrController::*answer)(const Frame&) const;  // the fourth byte out
    void (AvrController::*action)(const Frame&);           // after the fourth byte in
    bool needs_enable;
  };

 private:
  const Instruction* Find(const Frame& frame) const;
  uint8_t AnswerSignature(const Frame& f) const;
  uint8_t AnswerLowFuse(const Frame&) const { return fuses_.low; }
  uint8_t AnswerHighFuse(const Frame&) const { return fuses_.high; }
  uint8_t AnswerExtendedFuse(const Frame&) const { return fuses_.extended; }
  uint8_t AnswerLock(const Frame&) const { return fuses_.lock; }
  uint8_t AnswerProgramLow(const Frame& f) const;
  uint8_t AnswerProgramHigh(const Frame& f) const;
  uint8_t AnswerPoll(const Frame&) const;
  void ProgrammingEnable(const Frame&) { enabled_ = true; }
  void ChipErase(const Frame&);
  void WriteLowFuse(const Frame& f) {
    fuses_.low = f[3];
    changed_ = true;
  }
  void WriteHighFuse(const Frame& f) {
    fuses_.high = f[3];
    changed_ = true;
  }
  void WriteExtendedFuse(const Frame& f) {
    fuses_.extended = f[3];
    changed_ = true;
  }
  void WriteLock(const Frame& f) {
    fuses_.lock = f[3];
    changed_ = true;
  }
  void LoadLow(const Frame& f);
  void LoadHigh(const Frame& f);
  void WritePage(const Frame& f);

  static const Instruction kInstructions[];

  std::vector<uint8_t> flash_;
  std::vector<uint8_t> page_buffer_;
  AvrFuses fuses_;
  Frame frame_{};
  int position_ = 0;
  uint8_t last_in_ = 0;
  bool in_step_ = true;
  bool enabled_ = false;
  bool never_in_step_ = false;
  bool verify_fault_ = false;
  bool changed_ = false;
  uint64_t reset_since_ = 0;
  uint64_t now_ = 0;
  uint64_t busy_until_ = 0;
};

}  // namespace rizozu::virt
