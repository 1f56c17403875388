// The read over a list of entry fields: READMODAL and its ReadContext.
//
// A ReadContext lives for one READMODAL call. It gives each field the focus in
// turn (Settle chooses the next one from the exit state of the last), reads
// keys with INKEY(0), applies them to the field (GetApplyKey), writes the
// edited value back when the field is left (GetPostValidate) and ends on an
// exit key. The read registry keeps the active read (during READMODAL) and the
// last read (afterwards, for UPDATED and READUPDATED).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/get.h"
#include "runtime/value.h"

namespace rankfreq::console {

class ReadContext {
 public:
  explicit ReadContext(GetListType list);

  GetListType aGetList;
  GetPtr oGet;
  int nPos = 1;
  bool lUpdated = false;
  bool lKillRead = false;
  bool lBumpTop = false;
  bool lBumpBot = false;
  int nLastExitState = 0;
  int nLastPos = 0;
  int nNextGet = 0;
  std::optional<int> nSaveCursor;
  std::string cReadProcName;
  int nReadProcLine = 0;
  int nHitCode = 0;

  // Runs the read from `startPos` (0: the first field); returns lUpdated.
  bool ReadModal(int startPos);
  // The next field (1-based), or 0 to end the read. `pos` defaults to nPos.
  int Settle(std::optional<int> pos = std::nullopt, bool initial = false);
  // Edits one field until it is left.
  void Reader(Get& get);
  void GetApplyKey(Get& get, int key);
  bool GetPreValidate(Get& get);
  bool GetPostValidate(Get& get);
  void PostActiveGet();
  void ShowScoreBoard();
  // The kill flag; sets it when given.
  bool KillRead(std::optional<bool> kill = std::nullopt);
  bool Updated(std::optional<bool> updated = std::nullopt);

 private:
  bool lastSettleWasJump() const;
  bool jumpSettle_ = false;  // the last settle chose a field by shortcut or mouse
};

// READMODAL(list, pos, menu, msgRow, msgLeft, msgRight, msgColor). The menu
// and message area are not supported; they are accepted and ignored.
bool READMODAL(GetListType& list, const runtime::Value& pos = {}, const runtime::Value& menu = {},
               const runtime::Value& msgRow = {}, const runtime::Value& msgLeft = {},
               const runtime::Value& msgRight = {}, const runtime::Value& msgColor = {});

// With an active read: its kill flag, set when given. Otherwise false.
bool READKILL(std::optional<bool> kill = std::nullopt);
// The last read's updated flag, set when given (false without a last read).
bool READUPDATED(std::optional<bool> updated = std::nullopt);
bool UPDATED();
// The insert and exit settings (29, 30): the value before, set when given.
bool READINSERT(std::optional<bool> on = std::nullopt);
bool READEXIT(std::optional<bool> on = std::nullopt);
// The name of the variable of the field being read ("" outside a read).
std::string READVAR();

// The read registry.
std::shared_ptr<ReadContext> activeRead();
std::shared_ptr<ReadContext> lastRead();

// Statement forms of the form language.
// `@ row, col SAY label GET name`: the label with DEVPOS/DEVOUT, then a field
// for the variable one column further on, appended to the list and shown.
void sayGet(GetListType& getList, int row, int col, std::string_view label, std::string_view name);
// `READ`: runs the read over the list, then empties it.
void readStatement(GetListType& getList);
// `CLEAR`: blanks the screen, cursor home, ends an active read, empties the list.
void clearStatement(GetListType& getList);

}  // namespace rankfreq::console
