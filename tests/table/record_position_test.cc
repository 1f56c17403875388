// The record position's transitions: what each one leaves, that no
// sequence of them breaks the invariants, and that a table driven through
// its movements and writes keeps them after every step.
#include "table/record_position.h"

#include <functional>
#include <string>
#include <vector>

#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

// The flags in one line, so a failure shows the whole state.
std::string describe(const RecordPosition& p) {
  // Lists the flags that are set, in a fixed order. The expected strings below are compared whole,
  // so they must keep this order, and a flag left on by mistake fails the case too.
  std::string out = "rec " + std::to_string(p.recordNumber());
  auto flag = [&](const char* name, bool on) {
    if (on) out += std::string(" ") + name;
  };
  flag("bof", p.bof());
  flag("eof", p.eof());
  flag("found", p.found());
  flag("top", p.cameByGoTop());
  flag("bottom", p.cameByGoBottom());
  flag("positioned", p.positioned());
  flag("buffer", p.bufferValid());
  flag("changed", p.recordChanged());
  flag("appended", p.appended());
  flag("deleted", p.deleted());
  return out;
}

// Each case starts from a fresh position, runs its transitions and compares the full state, then
// asks the position itself whether its invariants hold.
TEST(RecordPosition, EachTransitionLeavesItsState) {
  struct Case {
    const char* name;
    std::function<void(RecordPosition&)> steps;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing open", [](RecordPosition&) {}, "rec 0 bof eof"},
      {"on a record after a hit",
       [](RecordPosition& p) {
         // Moving to record 4 drops the found mark and the buffer of record 3. The deleted mark
         // stays from record 3, as nothing has been read for 4 yet.
         p.standOnRecord(3);
         p.bufferLoaded(true);
         p.seekEnded(true);
         p.standOnRecord(4);
       },
       "rec 4 positioned deleted"},
      {"on the phantom record",
       [](RecordPosition& p) {
         // Reaching the phantom record clears found, deleted and positioned, and its buffer counts
         // as valid without a load.
         p.standOnRecord(2);
         p.bufferLoaded(true);
         p.seekEnded(true);
         p.standOnPhantom(6);
       },
       "rec 6 bof eof buffer"},
      {"a seek finds nothing on the phantom record",
       [](RecordPosition& p) {
         // A hit cannot be recorded here: found stays off although the seek reports true.
         p.standOnPhantom(1);
         p.seekEnded(true);
       },
       "rec 1 bof eof buffer"},
      {"the phantom record is never deleted",
       [](RecordPosition& p) {
         // Both ways of setting the deleted mark, loading a buffer and changing the mark, are
         // ignored on the phantom record.
         p.standOnPhantom(1);
         p.bufferLoaded(true);
         p.deletionChanged(true);
       },
       "rec 1 bof eof buffer"},
      {"appended",
       [](RecordPosition& p) {
         // An appended record starts with a valid buffer and as changed, so it gets written even
         // if no field is set. The bottom mark is cleared.
         p.startFromBottom();
         p.standOnAppended(7);
       },
       "rec 7 positioned buffer changed appended"},
      {"a scanned record keeps the seek and edge marks",
       [](RecordPosition& p) {
         // Unlike standOnRecord, this transition brings its buffer and deleted mark with it and
         // leaves found and top as they were.
         p.standOnRecord(1);
         p.startFromTop();
         p.seekEnded(true);
         p.standOnLoadedRecord(5, true);
       },
       "rec 5 found top positioned buffer deleted"},
      {"GoBottom after GoTop",
       [](RecordPosition& p) {
         // The later start replaces the earlier one, so top and bottom are not set together.
         p.startFromTop();
         p.startFromBottom();
       },
       "rec 0 bof eof bottom"},
      {"a skip leaves the edge",
       [](RecordPosition& p) {
         p.startFromTop();
         p.leaveEdge();
       },
       "rec 0 bof eof"},
      {"a skip backwards ends before the end",
       [](RecordPosition& p) {
         // The phantom record has both ends set. A backward skip clears eof and keeps bof; the
         // next case is the mirror image.
         p.standOnPhantom(1);
         p.reachTop();
         p.endSkip(-1);
       },
       "rec 1 bof buffer"},
      {"a skip forwards ends after the start",
       [](RecordPosition& p) {
         p.standOnPhantom(4);
         p.endSkip(1);
       },
       "rec 4 eof buffer"},
      {"a re-read keeps the ends",
       [](RecordPosition& p) {
         // Standing on a record clears both ends, so a re-read has to save them before and put
         // them back after.
         p.standOnRecord(1);
         p.reachTop();
         const RecordPosition::Ends ends = p.ends();
         p.standOnRecord(1);
         p.restoreEnds(ends);
       },
       "rec 1 bof positioned"},
      {"a record not read yet takes no change",
       [](RecordPosition& p) {
         // Without a valid buffer there are no bytes to change, so the mark is refused and the
         // position does not become changed.
         p.standOnRecord(2);
         p.markChanged();
       },
       "rec 2 positioned"},
      {"a read record takes a change",
       [](RecordPosition& p) {
         p.standOnRecord(2);
         p.bufferLoaded(false);
         p.markChanged();
       },
       "rec 2 positioned buffer changed"},
      {"a dropped append",
       [](RecordPosition& p) {
         // Dropping the change also clears the appended mark, while the record number and the
         // buffer stay.
         p.standOnAppended(3);
         p.dropChange();
       },
       "rec 3 positioned buffer"},
      {"invalidated",
       [](RecordPosition& p) {
         p.standOnLoadedRecord(2, false);
         p.invalidateBuffer();
       },
       "rec 2 positioned"},
  };
  for (const Case& c : cases) {
    RecordPosition p;
    c.steps(p);
    EXPECT_EQ(describe(p), c.expected) << c.name;
    EXPECT_TRUE(p.consistent()) << c.name;
  }
}

TEST(RecordPosition, GoingColdAnswersWhetherTheRecordWasAppended) {
  RecordPosition p;
  p.standOnAppended(1);
  // The answer has to be taken from this call, because it clears both the changed and the appended
  // mark.
  EXPECT_TRUE(p.wentCold());
  EXPECT_EQ(describe(p), "rec 1 positioned buffer");
  // The buffer is still valid after going cold, so the record takes a new change. This time it is
  // an ordinary one and the answer is false.
  p.markChanged();
  EXPECT_FALSE(p.wentCold());
  EXPECT_FALSE(p.recordChanged());
}

// Every sequence of up to four transitions, each taken only where the
// drivers take it (a move or an invalidated buffer from a cold record),
// keeps the invariants.
TEST(RecordPosition, NoSequenceOfTransitionsBreaksTheInvariants) {
  struct Transition {
    const char* name;
    // True for transitions that would leave or discard a changed record; the walk takes them only
    // once the change is written or dropped.
    bool needsColdRecord;
    std::function<void(RecordPosition&)> apply;
  };
  const std::vector<Transition> transitions = {
      {"reset", false, [](RecordPosition& p) { p.reset(); }},
      {"standOnRecord", true, [](RecordPosition& p) { p.standOnRecord(2); }},
      {"standOnLoadedRecord", true, [](RecordPosition& p) { p.standOnLoadedRecord(3, true); }},
      {"standOnPhantom", true, [](RecordPosition& p) { p.standOnPhantom(5); }},
      {"standOnAppended", true, [](RecordPosition& p) { p.standOnAppended(5); }},
      {"startFromTop", false, [](RecordPosition& p) { p.startFromTop(); }},
      {"startFromBottom", false, [](RecordPosition& p) { p.startFromBottom(); }},
      {"leaveEdge", false, [](RecordPosition& p) { p.leaveEdge(); }},
      {"reachTop", false, [](RecordPosition& p) { p.reachTop(); }},
      {"endSkip back", false, [](RecordPosition& p) { p.endSkip(-1); }},
      {"endSkip forward", false, [](RecordPosition& p) { p.endSkip(1); }},
      {"restoreEnds", false,
       [](RecordPosition& p) {
         p.restoreEnds({false, true});
       }},
      {"seekEnded", false, [](RecordPosition& p) { p.seekEnded(true); }},
      {"bufferLoaded", false, [](RecordPosition& p) { p.bufferLoaded(true); }},
      {"invalidateBuffer", true, [](RecordPosition& p) { p.invalidateBuffer(); }},
      {"markChanged", false, [](RecordPosition& p) { p.markChanged(); }},
      {"deletionChanged", false, [](RecordPosition& p) { p.deletionChanged(true); }},
      {"wentCold", false, [](RecordPosition& p) { p.wentCold(); }},
      {"dropChange", false, [](RecordPosition& p) { p.dropChange(); }},
  };
  const size_t n = transitions.size();
  std::vector<size_t> path;
  // A std::function, because the lambda has to call itself. It goes depth first, and path holds
  // the indexes of the transitions that led to the current state.
  std::function<void(const RecordPosition&)> walk = [&](const RecordPosition& from) {
    // Stops at four transitions. With 19 to choose from, that is at most 19^4 = 130321 full
    // sequences.
    if (path.size() == 4) return;
    for (size_t i = 0; i < n; ++i) {
      if (transitions[i].needsColdRecord && from.recordChanged()) continue;
      // Each transition works on its own copy, so the others tried from the same state are not
      // affected.
      RecordPosition next = from;
      transitions[i].apply(next);
      path.push_back(i);
      // A broken state is reported with the names that led to it and is not followed further,
      // which keeps one fault from failing all longer sequences too.
      if (!next.consistent()) {
        std::string trail;
        for (size_t step : path) trail += std::string(transitions[step].name) + " ";
        ADD_FAILURE() << trail << "-> " << describe(next);
      } else {
        walk(next);
      }
      // Undoes the push on both branches, so the path again matches the state the loop started
      // from.
      path.pop_back();
    }
  };
  walk(RecordPosition());
}

// A table driven through movements, filters, writes, appends and deletions
// keeps the invariants after every step.
class PositionInDriver : public TableTest {};

TEST_F(PositionInDriver, EveryStepKeepsTheInvariants) {
  createOpen("steps", {row("N", "N", 5)});
  WorkArea* area = workAreas().current();
  // The check below dereferences area after each step, so the test must stop here if there is
  // none.
  ASSERT_NE(area, nullptr);
  auto check = [&](const char* step) {
    EXPECT_TRUE(area->position().consistent()) << step << ": " << describe(area->position());
  };
  check("created");
  // The order matters, since each step starts where the one before ended. The two appends make
  // records 1 and 2, the deletion hits 2, and hiding deleted records then makes 1 the bottom.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"skip back on an empty table", [] { DBSKIP(Value::integer(-1)); }},
      {"append", [] { DBAPPEND(); }},
      {"put", [] { FIELDPUT("N", Value::integer(1)); }},
      {"append again", [] { DBAPPEND(); }},
      {"put again", [] { FIELDPUT("N", Value::integer(2)); }},
      {"delete", [] { DBDELETE(); }},
      {"top", [] { DBGOTOP(); }},
      {"skip past the end", [] { DBSKIP(Value::integer(5)); }},
      {"write on the phantom record", [] { FIELDPUT("N", Value::integer(9)); }},
      {"bottom", [] { DBGOBOTTOM(); }},
      {"skip before the start", [] { DBSKIP(Value::integer(-5)); }},
      {"re-read", [] { DBSKIP(Value::integer(0)); }},
      {"deleted records hidden", [] { runtime::SET(runtime::SET_DELETED, Value::logical(true)); }},
      {"bottom, deleted hidden", [] { DBGOBOTTOM(); }},
      {"skip back, deleted hidden", [] { DBSKIP(Value::integer(-1)); }},
      {"recall on the phantom", [] { DBRECALL(); }},
      {"go to 2", [] { DBGOTO(Value::integer(2)); }},
      {"recall", [] { DBRECALL(); }},
      {"commit", [] { DBCOMMIT(); }},
  };
  for (const auto& [name, step] : steps) {
    step();
    check(name);
  }
  // The walk ends on record 2, reached by number although it was deleted and hidden. Its N is
  // still 2, so the 9 put on the phantom record went nowhere, and the recall has removed its
  // deletion mark.
  EXPECT_EQ(FIELDGET("N").asInt64(), 2);
  EXPECT_FALSE(DELETED());
}

}  // namespace
}  // namespace rankfreq::table::testing
