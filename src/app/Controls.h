#pragma once
// The windows' controls as plain data. The window layer shows exactly this data and feeds the
// user's changes back into it before it calls a handler.
#include <cstdint>
#include <string>
#include <vector>

namespace rizozu {

enum class TColor { WindowText, Red, Grey };

// One struct for every kind of control; each kind uses the fields it needs.
struct TControl {
  std::string Caption{};  // caption, or the text of an edit or combo box
  std::string Hint{};
  bool Visible = true;
  bool Enabled = true;
  bool Checked = false;
  std::vector<std::string> Items{};  // combo box, radio group, popup menu
  int32_t ItemIndex = -1;
  int32_t Min = 0;  // spin edits and the track bar
  int32_t Max = 0;
  int32_t Position = 0;
  int32_t Left = 0;
  TColor Color = TColor::WindowText;
};

// StringGrid1: rows of cells, row 0 the titles once programs are shown.
struct TStringGrid {
  std::string Hint{};
  bool Visible = true;
  bool Enabled = true;
  int32_t ColCount = 3;
  int32_t FixedRows = 1;
  int32_t Row = 0;  // the selected row
  int32_t Col = 0;
  int32_t DefaultColWidth = 162;
  std::vector<std::vector<std::string>> Rows{};
  std::vector<std::string> PopupItems{};

  int32_t RowCount() const { return static_cast<int32_t>(Rows.size()); }
  void SetRowCount(int32_t count) {
    Rows.resize(static_cast<size_t>(count < 0 ? 0 : count),
                std::vector<std::string>(static_cast<size_t>(ColCount)));
  }
  std::string& Cell(int32_t col, int32_t row) {
    return Rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(col));
  }
  const std::string& Cell(int32_t col, int32_t row) const {
    return Rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(col));
  }
};

}  // namespace rizozu
