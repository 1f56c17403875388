/*
 * Runs a form of entry fields. READMODAL copies the list into a ReadContext, registers it as the
 * active read, and ReadModal loops until Settle answers 0. The field's exitState links the steps:
 * GetPreValidate clears it to ExitNone, GetApplyKey sets it when a key leaves the field, a false
 * from GetPostValidate keeps the user there, and Settle turns it into the next position. Blocks
 * run on the way can raise the kill flag, which ends the read.
 */
#include "console/read_context.h"

#include <utility>

#include "console/key_codes.h"
#include "console/key_input.h"
#include "console/screen_ops.h"
#include "console/terminal.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"

namespace rankfreq::console {

using runtime::Value;

namespace {

// `last` is not put back when a read ends. After a nested read it stays on the inner one, and the
// pointer keeps that context alive.
struct ReadRegistry {
  std::shared_ptr<ReadContext> active;
  std::shared_ptr<ReadContext> last;
  std::string readVar;
};

ReadRegistry& registry() {
  static ReadRegistry r;
  return r;
}

// Makes a read the active one for its lifetime and restores the previous one
// however READMODAL is left (a cancel or "Quit" unwinds through it).
class ActiveReadScope {
 public:
  // A read may start inside another, for instance from a SET KEY block. The variable name is
  // copied, not cleared, so READVAR gives the outer name until PostActiveGet sets the new one.
  explicit ActiveReadScope(std::shared_ptr<ReadContext> read)
      : previous_(std::move(registry().active)), previousVar_(registry().readVar) {
    registry().active = read;
    registry().last = std::move(read);
  }
  ~ActiveReadScope() {
    registry().active = std::move(previous_);
    registry().readVar = std::move(previousVar_);
  }
  ActiveReadScope(const ActiveReadScope&) = delete;
  ActiveReadScope& operator=(const ActiveReadScope&) = delete;

 private:
  std::shared_ptr<ReadContext> previous_;
  std::string previousVar_;
};

bool toggleLogicalSetting(int number, std::optional<bool> on) {
  const Value before = runtime::SET(number);
  if (on) runtime::SET(number, Value::logical(*on));
  return before.logical();
}

}  // namespace

ReadContext::ReadContext(GetListType list) : aGetList(std::move(list)) {
  if (!aGetList.empty()) oGet = aGetList.front();
}

bool ReadContext::lastSettleWasJump() const { return jumpSettle_; }

bool ReadContext::ReadModal(int startPos) {
  Terminal& term = terminal();
  nSaveCursor = term.GetCursorStyle();
  term.SetCursorStyle(kCursorHidden);
  // The procedure that called READMODAL, for SET KEY blocks.
  const auto stack = runtime::procedureStack();
  // READMODAL pushes a frame of its own, so frames of that name are skipped and the first other
  // one counts as the caller.
  for (const auto& frame : stack) {
    if (frame.name == "READMODAL") continue;
    cReadProcName = frame.name;
    nReadProcLine = frame.line;
    break;
  }
  nPos = Settle(startPos, true);
  nNextGet = 0;
  nHitCode = 0;
  while (nPos != 0) {
    oGet = aGetList[static_cast<size_t>(nPos - 1)];
    PostActiveGet();
    if (oGet->reader) {
      oGet->reader(*oGet, *this);
    } else {
      Reader(*oGet);
    }
    nPos = Settle();
  }
  term.SetCursorStyle(*nSaveCursor);
  return lUpdated;
}

// Takes one step per call. A field that refuses the focus brings ReadModal back here with
// ExitWhen, and the walk goes on in the stored direction: Down on field 1 gives 2, and if 2
// refuses, nLastExitState is still ExitDown and the next call gives 3.
int ReadContext::Settle(std::optional<int> position, bool initial) {
  const int count = static_cast<int>(aGetList.size());
  int pos = position ? *position : nPos;
  if (pos < 0 || pos > count) pos = 0;  // an impossible start begins at the first field
  int state;
  if (pos == 0) {
    // Position 0 counts as standing before the first field, so one step down leads to field 1.
    state = ExitDown;
  } else if (initial) {
    state = ExitNone;
  } else {
    state = aGetList[static_cast<size_t>(pos - 1)]->exitState;
  }
  jumpSettle_ = false;
  if (state == ExitEscape || state == ExitWrite) return 0;

  // Only a state other than ExitWhen renews nLastPos and clears the bump flags. They keep their
  // values through a run of refusals, which lets the walk end when no field accepts.
  if (state != ExitWhen) {
    nLastPos = pos;
    lBumpTop = lBumpBot = false;
  } else if (nLastExitState != 0) {
    state = nLastExitState;
  } else {
    state = nNextGet < nLastPos ? ExitUp : ExitDown;
  }

  switch (state) {
    case ExitUp: --pos; break;
    case ExitDown: ++pos; break;
    case ExitTop:
      pos = 1;
      lBumpTop = true;
      state = ExitDown;
      break;
    case ExitBottom:
      pos = count;
      lBumpBot = true;
      state = ExitUp;
      break;
    case ExitEnter: ++pos; break;
    case ExitShortcut:
    case ExitMouseHit: jumpSettle_ = true; return nNextGet;
    default: break;  // ExitNone: stay
  }

  // With the EXIT setting off, the top edge bounces back: Up on field 1 gives 0, then position 1
  // with ExitDown, so a refusal by field 1 leads to 2. If lBumpBot is already set, both ends have
  // been tried and 0 ends the read.
  if (pos == 0) {
    if (!runtime::settings().exit() && !lBumpBot) {
      lBumpTop = true;
      pos = nLastPos;
      state = ExitDown;
    }
  } else if (pos == count + 1) {
    // Enter on the last field ends the read even with EXIT off, while Down there stays in the
    // form.
    if (!runtime::settings().exit() && state != ExitEnter && !lBumpTop) {
      lBumpBot = true;
      pos = nLastPos;
      state = ExitUp;
    } else {
      pos = 0;
    }
  }

  nLastExitState = state;
  if (pos != 0) aGetList[static_cast<size_t>(pos - 1)]->exitState = state;
  return pos;
}

// The inner loop takes keys until an exit state is set; the outer one resumes editing when
// post-validation refuses. If a kill stops both with ExitNone still set, Settle keeps the position
// and the next GetPreValidate turns the kill into ExitEscape.
void ReadContext::Reader(Get& get) {
  const bool jump = lastSettleWasJump();
  if (!jump && !GetPreValidate(get)) return;
  nHitCode = 0;
  nLastExitState = 0;
  get.setFocus();
  Terminal& term = terminal();
  while (get.exitState == ExitNone && !lKillRead) {
    if (get.typeOut) get.exitState = ExitEnter;
    while (get.exitState == ExitNone && !lKillRead) {
      // The cursor shows only while a key is awaited. If the caller had it hidden, the normal
      // style is used here.
      term.SetCursorStyle(nSaveCursor.value_or(kCursorNormal) == kCursorHidden ? kCursorNormal : *nSaveCursor);
      const int key = INKEY(0);
      term.SetCursorStyle(kCursorHidden);
      GetApplyKey(get, key);
    }
    if (!jump && !GetPostValidate(get)) get.exitState = ExitNone;
  }
  int row = 0, col = 0;
  term.GetPos(row, col);
  const int style = term.GetCursorStyle();
  get.killFocus();
  term.SetCursorStyle(style);
  term.SetPos(row, col);
}

void ReadContext::GetApplyKey(Get& get, int key) {
  // The edit is assigned before the block runs, so that the block finds the current value in the
  // variable. A false result lets the key keep its usual meaning below.
  if (KeyBlock keyBlock = SETKEY(key)) {
    if (get.changed()) {
      get.assign();
      lUpdated = true;
    }
    if (keyBlock(cReadProcName, nReadProcLine, READVAR())) return;
  }
  // No field of this form has a caption, so Alt+letter selects nothing.
  switch (key) {
    case key::Up:
    case key::ShiftTab: get.exitState = ExitUp; return;
    case key::Down:
    case key::Tab: get.exitState = ExitDown; return;
    case key::Enter: get.exitState = ExitEnter; return;
    case key::Esc:
      if (runtime::settings().escape()) {
        // The edit is undone before leaving, and GetPostValidate returns early on ExitEscape, so
        // this exit assigns nothing.
        get.undo();
        get.exitState = ExitEscape;
      }
      return;
    case 18:  // PgUp
    case key::PgDn:
    case key::CtrlW: get.exitState = ExitWrite; return;
    case key::CtrlHome: get.exitState = ExitTop; return;
    case key::CtrlU: get.undo(); return;
    case key::Home: get.home(); return;
    case key::End: get.end(); return;
    case key::Right: get.right(); return;
    case key::Left: get.left(); return;
    case key::CtrlRight: get.wordRight(); return;
    case key::CtrlLeft: get.wordLeft(); return;
    case key::Backspace: get.backSpace(); return;
    case key::Del: get.del(); return;
    case key::CtrlT: get.delWordRight(); return;
    case key::CtrlY: get.delEnd(); return;
    case key::CtrlBackspace: get.delWordLeft(); return;
    case key::Ins:
      runtime::SET(runtime::SET_INSERT, Value::logical(!runtime::settings().insert()));
      ShowScoreBoard();
      return;
    default: break;
  }
  if (key >= 32 && key <= 255) {
    const char c = static_cast<char>(key);
    if (runtime::settings().insert()) {
      get.insert(c);
    } else {
      get.overStrike(c);
    }
    // With CONFIRM off, typing that sets typeOut leaves the field as Enter does, so on the last
    // field it also ends the read.
    if (get.typeOut) {
      if (runtime::settings().bell()) QQOUT(std::string_view("\x07", 1));
      if (!runtime::settings().confirm()) get.exitState = ExitEnter;
    }
  }
  // Every other key (mouse events included) is ignored.
}

bool ReadContext::GetPreValidate(Get& get) {
  bool allowed = true;
  if (get.preBlock) allowed = get.preBlock(get);
  // Tested after preBlock because the block itself may call READKILL. ExitEscape makes Settle
  // answer 0, where ExitWhen would only move on to another field.
  if (lKillRead) {
    get.exitState = ExitEscape;
    return false;
  }
  get.exitState = allowed ? ExitNone : ExitWhen;
  return allowed;
}

bool ReadContext::GetPostValidate(Get& get) {
  if (get.exitState == ExitEscape) return true;
  if (get.changed()) {
    get.assign();
    lUpdated = true;
  }
  Terminal& term = terminal();
  const int style = term.GetCursorStyle();
  get.reset();
  term.SetCursorStyle(style);
  if (!get.postBlock) return true;
  const bool valid = get.postBlock(get);
  // A kill overrides the block's answer, since returning false would make Reader replace
  // ExitEscape with ExitNone.
  if (lKillRead) {
    get.exitState = ExitEscape;
    return true;
  }
  return valid;
}

void ReadContext::PostActiveGet() {
  registry().readVar = oGet ? oGet->name : std::string();
  ShowScoreBoard();
}

void ReadContext::ShowScoreBoard() {
  if (!runtime::settings().scoreboard()) return;
  terminal().PutText(0, 60, runtime::settings().insert() ? "Ins" : "   ", -1);
}

bool ReadContext::KillRead(std::optional<bool> kill) {
  const bool before = lKillRead;
  if (kill) lKillRead = *kill;
  return before;
}

bool ReadContext::Updated(std::optional<bool> updated) {
  const bool before = lUpdated;
  if (updated) lUpdated = *updated;
  return before;
}

bool READMODAL(GetListType& list, const Value& pos, const Value&, const Value&, const Value&, const Value&,
               const Value&) {
  if (list.empty()) {
    SETPOS(MAXROW() - 1, 0);
    return false;
  }
  runtime::ProcedureFrame frame("READMODAL");
  // The context works on its own copy of the list, so a CLEAR that empties the caller's list
  // during the read leaves its positions valid.
  auto read = std::make_shared<ReadContext>(list);
  bool updated = false;
  {
    ActiveReadScope scope(read);
    updated = read->ReadModal(pos.isNumeric() ? static_cast<int>(pos.asInt64()) : 0);
  }
  SETPOS(MAXROW() - 1, 0);
  return updated;
}

bool READKILL(std::optional<bool> kill) {
  auto& active = registry().active;
  return active ? active->KillRead(kill) : false;
}

bool READUPDATED(std::optional<bool> updated) {
  auto& last = registry().last;
  return last ? last->Updated(updated) : false;
}

bool UPDATED() {
  auto& last = registry().last;
  return last ? last->lUpdated : false;
}

bool READINSERT(std::optional<bool> on) { return toggleLogicalSetting(runtime::SET_INSERT, on); }
bool READEXIT(std::optional<bool> on) { return toggleLogicalSetting(runtime::SET_EXIT, on); }

std::string READVAR() { return registry().readVar; }

std::shared_ptr<ReadContext> activeRead() { return registry().active; }
std::shared_ptr<ReadContext> lastRead() { return registry().last; }

void sayGet(GetListType& getList, int row, int col, std::string_view label, std::string_view name) {
  DEVPOS(row, col);
  DEVOUT(Value::character(label));
  // With the screen as device, a five-character label at column 10 leaves the cursor at 15, and
  // the field starts at 16.
  SETPOS(ROW(), COL() + 1);
  getList.push_back(internal::GET(AccessBlock{}, name));
  getList.back()->display();
}

void readStatement(GetListType& getList) {
  READMODAL(getList);
  getList.clear();
}

void clearStatement(GetListType& getList) {
  SCROLL();
  SETPOS(0, 0);
  // Inside a read this only raises the flag; the read ends once control returns to its loop.
  READKILL(true);
  getList.clear();
}

}  // namespace rankfreq::console
