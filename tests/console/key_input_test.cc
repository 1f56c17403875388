/*
 * Checks how key codes travel from the driver through the type-ahead buffer to INKEY, NEXTKEY and
 * WAIT. Tests script the device through the driver's log, either with keys ready at once or with a
 * hook that adds one during a later read. The settings for cancelling and type-ahead, the break
 * flag, key blocks and the work poller are shared by the whole process, so tests that install a
 * poller or an output writer remove it again.
 */
#include "console/key_input.h"

#include <gtest/gtest.h>

#include "bound_terminal.h"
#include "console/key_codes.h"
#include "console/terminal.h"
#include "runtime/error.h"
#include "runtime/error_output.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"
#include "runtime/work_poll.h"

namespace rankfreq::console {
namespace {

using runtime::Value;

class KeyInput : public testing::BoundTerminal {
 protected:
  // Makes `code` arrive only after `reads` empty reads of the device.
  void arriveAfter(int reads, int code) {
    // The counter lives inside the lambda, so the code arrives once, and a new call to arriveAfter
    // starts counting afresh. The hook runs before readKey looks at the queue, so the read that
    // adds the code also hands it out.
    log.onRead = [this, reads, code, n = 0]() mutable {
      if (++n == reads) log.keys.push_back(code);
    };
  }
};

TEST_F(KeyInput, InkeyWithoutArgumentNeverWaits) {
  // The 'a' is there to catch waiting: an INKEY() that went on reading would return it instead of
  // 0.
  arriveAfter(3, 'a');
  EXPECT_EQ(INKEY(), 0);
  type({'b'});
  EXPECT_EQ(INKEY(), 'b');
  EXPECT_EQ(LASTKEY(), 'b');
}

TEST_F(KeyInput, InkeyZeroAndTinyWaitsWaitForAKey) {
  // A wait of 0.005 seconds counts as no limit, just like zero and negative values, so each one
  // must last until the fifth read brings the key.
  for (double seconds : {0.0, 0.005, -1.0}) {
    arriveAfter(5, 'k');
    EXPECT_EQ(INKEY(seconds), 'k') << seconds;
  }
}

TEST_F(KeyInput, InkeyWithATimeLimitGivesUp) { EXPECT_EQ(INKEY(0.05), 0); }

// The default mask lets keys through but not mouse events. The first wait drops two of them to
// reach 'a', and the wider mask then returns the one still queued.
TEST_F(KeyInput, CodesOutsideTheMaskAreDropped) {
  type({key::LeftDown, key::MouseMove, 'a', key::RightDown});
  EXPECT_EQ(INKEY(0), 'a');
  EXPECT_EQ(INKEY(0, key::ClassAll), key::RightDown);
  type({key::LeftDown});
  EXPECT_EQ(INKEY(), 0) << "not waiting: one code is dropped and nothing returned";
}

TEST_F(KeyInput, NextKeyPeeks) {
  type({'n'});
  EXPECT_EQ(NEXTKEY(), 'n');
  EXPECT_EQ(INKEY(), 'n');
  EXPECT_EQ(NEXTKEY(), 0);
}

TEST_F(KeyInput, BreakKeysCancelWithTheReportWhenCancelIsOn) {
  for (int code : {key::AltC, key::Break}) {
    std::string report;
    runtime::setErrorOutputWriter([&](std::string_view b) { report.append(b); });
    runtime::ProcedureFrame main("RANKFREQ", 23);
    runtime::ProcedureFrame read("READMODAL", 0);
    // The two break keys come by different routes: Alt+C as a key code from the device, Break as a
    // flag that is set outside the key queue.
    if (code == key::Break) setBreakFlag();
    else type({code});
    // Starts as true so that the check below passes only if the exception was caught and asked for
    // no exit procedures.
    bool exitProcedures = true;
    try {
      INKEY(0);
      ADD_FAILURE() << "no cancel for " << code;
    } catch (const runtime::ProgramExit& e) {
      exitProcedures = e.runExitProcedures();
    }
    // The writer refers to this pass's report string, so it must be gone before the pass ends.
    runtime::setErrorOutputWriter(nullptr);
    EXPECT_FALSE(exitProcedures);
    // The report lists the procedures from the innermost outwards.
    EXPECT_EQ(report, "\r\nCancelled at: READMODAL (0)\r\nRANKFREQ (23)\r\n");
    EXPECT_EQ(INKEY(0), 0) << "a pending quit makes every wait return at once";
    bind(25, 80);
  }
}

TEST_F(KeyInput, BreakKeysAreOrdinaryCodesWhenCancelIsOff) {
  runtime::SET(runtime::SET_CANCEL, Value::logical(false));
  type({key::AltC});
  EXPECT_EQ(INKEY(0), key::AltC);
  setBreakFlag();
  // A code that is not a character comes back as a string holding one NUL. It is built with a
  // count because the literal "\0" would make an empty string.
  EXPECT_EQ(internal::WAIT(), std::string(1, '\0'));
}

TEST_F(KeyInput, WaitPromptsEchoesAndReturnsTheKey) {
  terminal().SetPos(3, 0);
  type({'x'});
  // WAIT first moves to a new line, from row 3 to 4. The prompt fills columns 0 to 9, the echoed x
  // takes column 10, and the cursor ends at 11.
  EXPECT_EQ(internal::WAIT("Any key > "), "x");
  EXPECT_EQ(terminal().text(4, 0, 12), "Any key > x ");
  EXPECT_EQ(terminal().cursorRow(), 4);
  EXPECT_EQ(terminal().cursorCol(), 11);

  type({key::F1});
  EXPECT_EQ(internal::WAIT(), std::string(1, '\0'));
  EXPECT_EQ(terminal().text(5, 0, 29), "Press any key to continue... ");
}

TEST_F(KeyInput, WaitRunsSetKeyBlocksAndWaitsAgain) {
  std::string seen;
  runtime::ProcedureFrame main("RANKFREQ", 109);
  SETKEY(key::F2, [&](std::string_view procedure, int line, std::string_view variable) {
    seen = std::string(procedure) + ":" + std::to_string(line) + ":" + std::string(variable);
    return true;
  });
  type({key::F2, 'y'});
  EXPECT_EQ(internal::WAIT("> "), "y");
  // Procedure and line come from the frame pushed above; the variable is empty because WAIT has no
  // entry field.
  EXPECT_EQ(seen, "RANKFREQ:109:");
  // Setting an empty block unbinds the key and returns the block that was there, so the query
  // after it finds nothing.
  EXPECT_TRUE(static_cast<bool>(SETKEY(key::F2, KeyBlock{})));
  EXPECT_FALSE(static_cast<bool>(SETKEY(key::F2)));
}

TEST_F(KeyInput, PollingDuringWorkQueuesKeys) {
  runtime::setWorkPoller(pollDuringComputation);
  type({'p'});
  // The poller is due once per interval, so this many calls are enough to read the key into the
  // buffer without any INKEY.
  for (std::uint32_t i = 0; i < runtime::kWorkPollInterval; ++i) runtime::pollDuringWork();
  runtime::setWorkPoller(nullptr);
  EXPECT_EQ(terminal().typeAhead().size(), 1);
  EXPECT_EQ(INKEY(), 'p');
}

TEST_F(KeyInput, TypeAheadZeroStopsPollingAndChangesEmptyTheBuffer) {
  type({'a'});
  PollKeys();
  EXPECT_EQ(terminal().typeAhead().size(), 1);
  runtime::SET(runtime::SET_TYPEAHEAD, Value::integer(0));
  type({'b'});
  PollKeys();
  EXPECT_TRUE(terminal().typeAhead().empty()) << "a changed setting empties the buffer";
  EXPECT_EQ(log.keys.size(), 1u) << "with 0 the device is not read";
  runtime::SET(runtime::SET_TYPEAHEAD, Value::integer(100));
  PollKeys();
  EXPECT_EQ(terminal().typeAhead().capacity(), 100);
}

}  // namespace
}  // namespace rankfreq::console
