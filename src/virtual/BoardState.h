#pragma once
// The board's state folder (state=DIR) and start-up image (image=FILE).
#include <string>

namespace rizozu::virt {

class ProgrammerBoard;

bool SaveBoardState(const std::string& dir, ProgrammerBoard& board);
std::string BoardStateFile(const std::string& dir);  // the file in `dir` that holds the state
void LoadBoardState(const std::string& dir, ProgrammerBoard& board);  // throws on a bad file
void LoadImageFile(const std::string& file, ProgrammerBoard& board);  // throws on failure

}  // namespace rizozu::virt
