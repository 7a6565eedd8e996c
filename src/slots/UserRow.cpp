/*
 * Converts a user page hex file into the user row file in the data folder, and takes the two fuse
 * words from its data record into the job record and the panel controls. UserPageFileChosen
 * records the path and name, then calls LoadUserRowFile, which rewrites every line, calls
 * TakeFusesFromUserRow on each data record and saves the result. Label23For and Label24For give
 * the panel captions for each fuse source.
 */
#include "slots/UserRow.h"

#include "image/FileLoader.h"
#include "link/Exceptions.h"
#include "platform/Files.h"

namespace rizozu::slots {

namespace {

// The display filter of names read from a header.
char Shown(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes inside these ranges pass through unchanged; any other byte, including every control byte
  // and every byte above 125, is shown as a space, so the caption keeps one character for each
  // header byte.
  const bool kept = b == 45 || b == 46 || (b >= 48 && b <= 57) || (b >= 64 && b <= 93) || b == 95 ||
                    (b >= 97 && b <= 125);
  return kept ? c : ' ';
}

std::string FolderOf(const std::string& path) {
  // The path with its file name part cut off the end.
  return path.substr(0, path.size() - platform::FileNamePart(path).size());
}

}  // namespace

TLabel Label23For(TFuseSource source) {
  switch (source) {
    case TFuseSource::UserPageFile:
      return {"Fuses from User Page File", TLabelColour::WindowText};
    case TFuseSource::Edited:
      return {"Fuses Edited", TLabelColour::WindowText};
    case TFuseSource::ReadFromSlot:
      return {"Fuses Read From Slot", TLabelColour::Red};
    case TFuseSource::DeviceDefaults:
      break;
  }
  // DeviceDefaults, and any value outside the enum, fall through to the default caption.
  return {"Default Fuses", TLabelColour::WindowText};
}

TLabel Label24For(TFuseSource source, bool slot_has_user_row, std::string_view user_row_file_name) {
  TLabel label{"", TLabelColour::Red};
  // Any other source, or a slot read without a user row, leaves the caption empty but still red.
  if (source == TFuseSource::ReadFromSlot && slot_has_user_row) {
    label.Caption = "Filename read: ";
    for (char c : user_row_file_name) label.Caption += Shown(c);
  }
  return label;
}

void TakeFusesFromUserRow(const std::string& line, TSlotControls& c, TData& data) {
  if (line.size() < 25) throw EISPException1("User row record too short: " + line);
  // Characters counted from 1; data byte k starts at character 10 + 2k.
  auto pair = [&line](size_t k) { return line.substr(9 + 2 * k, 2); };
  // The byte order is reversed, so data bytes 11 22 33 44 give Fuse1 "44332211". pair(7) reads
  // characters 24 and 25, which is why at least 25 characters are required.
  data.Fuse1 = pair(3) + pair(2) + pair(1) + pair(0);
  data.Fuse2 = pair(7) + pair(6) + pair(5) + pair(4);
  c.fuseLabel1 = data.Fuse1;
  c.fuseLabel2 = data.Fuse2;
  c.progUserID = true;
  data.ProgramUserRow = true;
  c.Label23 = Label23For(TFuseSource::UserPageFile);
  c.Label24.Caption.clear();
}

void LoadUserRowFile(TSlotControls& c, TData& data, const std::string& data_folder) {
  const std::string failure = "Error opening file or bad data \r" + data.UserRowFile;
  std::string text;
  if (!platform::ReadWholeFile(data.UserRowFile, text)) throw EISPException1(failure);
  std::string out;
  for (std::string_view view : TFileLoader::SplitLines(text)) {
    std::string line(view);
    // Lines containing this record are dropped from the output.
    if (line.find(":0200000400807A") != std::string::npos) continue;
    // Each matching record overwrites the fuse words, so the last one wins. Its own error message,
    // which names the line, is replaced by the file-level message.
    if (line.find(":10400000") != std::string::npos) {
      try {
        TakeFusesFromUserRow(line, c, data);
      } catch (const EISPException1&) {
        throw EISPException1(failure);
      }
    }
    // The record address moves from 0x4000.. to 0x0000..; the checksum is left as it was.
    if (line.size() < 4) throw EISPException1(failure);
    line[3] = '0';
    out += line + "\r\n";
  }
  // The fuse words and labels were already changed above, so a failed write leaves them updated.
  if (!platform::WriteFileAtomically(platform::JoinPath(data_folder, kUserRowHexName), out)) {
    throw EISPException1(failure);
  }
}

void UserPageFileChosen(const std::string& path, TSlotControls& c, TData& data,
                        const std::string& data_folder) {
  // These are set before loading, so a failed load still leaves the new path, folder and name in
  // place.
  data.UserRowFile = path;
  c.LastFolder = FolderOf(path);
  c.Edit2 = platform::FileNamePart(path);
  LoadUserRowFile(c, data, data_folder);
}

}  // namespace rizozu::slots
