#pragma once
// TeditFuseForm: the "Edit Fuses" dialog's logic. Its two boxes take hexadecimal digits only,
// shown in capitals, at most eight each.
#include <cstddef>
#include <functional>
#include <string>

#include "link/TData.h"
#include "slots/SlotOptions.h"

namespace rizozu::slots {

class TeditFuseForm {
 public:
  static constexpr const char* Caption = "Edit Fuses";
  static constexpr const char* Label1 = "Fuses 0";
  static constexpr const char* Label2 = "Fuses 1";
  static constexpr const char* Prefix = "0x";
  static constexpr size_t MaxLength = 8;

  std::string fuseEdit1;
  std::string fuseEdit2;

  // The key filter of both boxes: the character a typed key gives, or '\0' when the key is
  // discarded (anything but 0-9, A-F, a-f, backspace included). Letters come out in capitals.
  static char fuseEdit1KeyPress(char key) { return FilterKey(key); }
  static char fuseEdit2KeyPress(char key) { return FilterKey(key); }
  static char FilterKey(char key);

  // A key typed at the end of a box, as the box takes it.
  static void Type(std::string& box, char key);

  // Each box filled with "F" to eight characters, then into data.Fuse1 and data.Fuse2.
  void UpdateFuses(TData& data);
};

// EditFusesClick: opens the dialog on the job's fuse words; `show_modal` returns true for OK.
void EditFusesClick(TSlotControls& c, TData& data,
                    const std::function<bool(TeditFuseForm&)>& show_modal);

}  // namespace rizozu::slots
