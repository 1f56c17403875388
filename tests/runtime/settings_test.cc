/*
 * Exercises the settings both through SET, which addresses them by number, and through the object
 * returned by settings(), and checks that the two agree. That object is shared by the whole
 * process, so the SettingsTest fixture resets it around each of its tests. The first tests cover
 * defaults, accepted values and the previous value SET hands back. The OutputFiles tests work in a
 * scratch directory: setting a file name opens the file, bytes go in through the raw handle, and
 * the result is read back after closing.
 */
#include "runtime/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/error.h"
#include "runtime/number_text.h"
#include "runtime_test_support.h"

namespace rankfreq::runtime {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { settings().reset(); }
  void TearDown() override { settings().reset(); }
};

TEST_F(SettingsTest, Defaults) {
  const Settings& s = settings();
  EXPECT_FALSE(s.exact());
  EXPECT_EQ(s.decimals(), 2);
  EXPECT_EQ(s.dateFormat(), "mm/dd/yy");
  EXPECT_EQ(s.epoch(), 1900);
  EXPECT_TRUE(s.exclusive());
  EXPECT_FALSE(s.unique());
  EXPECT_FALSE(s.deleted());
  EXPECT_TRUE(s.cancel());
  EXPECT_EQ(s.typeAhead(), 50);
  EXPECT_EQ(s.color(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_TRUE(s.console());
  EXPECT_FALSE(s.alternate());
  // NIL is the state before any name is given; after a failed open the same setting holds an empty
  // string instead, as CreateErrorRetriesThenDefaults checks.
  EXPECT_TRUE(SET(SET_ALTFILE).isNil());
  EXPECT_EQ(s.device(), "SCREEN");
  EXPECT_EQ(s.printFile(), "LPT1");
  EXPECT_EQ(s.delimChars(), "::");
  EXPECT_EQ(s.eventMask(), 128);
  EXPECT_EQ(s.mBlockSize(), 64);
  EXPECT_EQ(s.dirSeparator(), 92);
  EXPECT_TRUE(s.eof());
  EXPECT_TRUE(s.defExtension());
  EXPECT_EQ(s.eol(), "\r\n");
  EXPECT_EQ(s.kvOutLog(), "kv_out.log");
  EXPECT_EQ(s.kvOutLogInfo(), "");
  EXPECT_EQ(s.timeFormat(), "hh:mm:ss.fff");
  EXPECT_EQ(s.cursor(), 1);
  EXPECT_EQ(SET(SET_LANGUAGE).text(), "EN");
  EXPECT_EQ(SET(SET_CODEPAGE).text(), "EN");
  EXPECT_TRUE(SET(SET_DBCODEPAGE).isNil());
  EXPECT_FALSE(s.century());
  EXPECT_EQ(s.alternateHandle(), -1);
  EXPECT_TRUE(SET(999).isNil());
}

// One value offered to a logical setting that currently holds false.
struct LogicalCase {
  Value newValue;
  bool expected;  // starting from false
};

// Text is matched by its first letters, ignoring case: "ON" switches on and the rest is ignored,
// so "oN x" counts. A lone "O", an integer or NIL leaves the setting as it was.
TEST_F(SettingsTest, LogicalAcceptance) {
  const LogicalCase cases[] = {
      {Value::logical(true), true},     {Value::character("ON"), true}, {Value::character("on"), true},
      {Value::character("oN x"), true}, {Value::character("O"), false}, {Value::character("OF"), false},
      {Value::character("yes"), false}, {Value::integer(1), false},     {Value::nil(), false},
  };
  for (const LogicalCase& c : cases) {
    settings().reset();
    const Value before = SET(SET_ALTERNATE, c.newValue);
    EXPECT_FALSE(before.logical());
    EXPECT_EQ(settings().alternate(), c.expected) << generalText(c.newValue);
  }
  // Switching off needs all three letters, so "Offset" works and "OF" does not. Each case starts
  // from true, because from false an ignored text would look the same as an accepted one.
  const struct {
    const char* text;
    bool changed;
  } offCases[] = {{"OFF", true}, {"off", true}, {"Offset", true}, {"OF", false}, {"", false}, {"O", false}};
  for (const auto& c : offCases) {
    settings().reset();
    SET(SET_ALTERNATE, Value::logical(true));
    SET(SET_ALTERNATE, Value::character(c.text));
    EXPECT_EQ(settings().alternate(), !c.changed) << c.text;
  }
}

// With a value, SET stores it and returns the old one (2, then 4 is in place); without a value it
// only reads.
TEST_F(SettingsTest, SetReturnsPreviousValue) {
  EXPECT_EQ(SET(SET_DECIMALS, Value::integer(4)).asInt64(), 2);
  EXPECT_EQ(SET(SET_DECIMALS).asInt64(), 4);
  EXPECT_EQ(settings().decimals(), 4);
  EXPECT_EQ(SET(SET_COLOR, Value::character("W+/B")).text(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(settings().color(), "W+/B");
  // a value of the wrong kind leaves the setting unchanged
  SET(SET_DECIMALS, Value::character("7"));
  SET(SET_COLOR, Value::integer(3));
  EXPECT_EQ(settings().decimals(), 4);
  EXPECT_EQ(settings().color(), "W+/B");
}

TEST_F(SettingsTest, NegativeDecimalsOrEpochRaisesArgumentError) {
  for (int number : {SET_DECIMALS, SET_EPOCH}) {
    SubstituteHandler handler(Value::logical(false));
    // EXPECT_EXIT runs its block in a child process, so the log setting changed inside it does not
    // reach this one.
    const Value before = SET(number);
    // The error allows no answer, so the hand-over ends the process; run it
    // where that can be seen.
    EXPECT_EXIT(
        {
          SET(SET_KVOUTLOG, Value::character("/dev/null"));
          SET(number, Value::integer(-1));
        },
        ::testing::ExitedWithCode(1), "9001");
    EXPECT_EQ(SET(number).asInt64(), before.asInt64());
  }
  // Under the default handler the error goes to "Quit".
  DefaultHandlerScope scope;
  CapturedErrorOutput output;
  // Here quitting is an exception that unwinds out of SET before the value is stored, so decimals
  // keeps its default of 2.
  EXPECT_THROW(SET(SET_DECIMALS, Value::integer(-2)), ProgramExit);
  EXPECT_EQ(settings().decimals(), 2);
  EXPECT_EQ(output.text(), "\r\nError BASE/2020  Argument error: SET");
  // The error level is shared by the whole process, so it goes back to 0 for later tests.
  setErrorLevel(0);
}

// The century flag follows from the date format: four y's turn it on, two turn it off. The path is
// split at both ";" and "," with blanks trimmed, and an empty path gives an empty list, not a list
// holding one empty name.
TEST_F(SettingsTest, DerivedValues) {
  SET(SET_DATEFORMAT, Value::character("dd.mm.yyyy"));
  EXPECT_TRUE(settings().century());
  SET(SET_DATEFORMAT, Value::character("yy/mm/dd"));
  EXPECT_FALSE(settings().century());
  SET(SET_PATH, Value::character("data; /tmp/x ,more"));
  EXPECT_EQ(settings().searchPath(), (std::vector<std::string>{"data", "/tmp/x", "more"}));
  SET(SET_PATH, Value::character(""));
  EXPECT_TRUE(settings().searchPath().empty());
}

TEST_F(SettingsTest, CursorGoesThroughConsoleHooks) {
  int shape = 3;
  settings().setCursorHooks([&] { return shape; }, [&](int s) { shape = s; });
  // The old shape comes from the first hook (3) before the second one receives 0.
  EXPECT_EQ(SET(SET_CURSOR, Value::integer(0)).asInt64(), 3);
  EXPECT_EQ(shape, 0);
  // Both hooks refer to the local `shape`, so they must be removed before it goes out of scope.
  settings().setCursorHooks(nullptr, nullptr);
}

TEST(ErrorLevel, ReturnsOldAndSets) {
  setErrorLevel(0);
  EXPECT_EQ(ERRORLEVEL(3), 0);
  EXPECT_EQ(ERRORLEVEL(), 3);
  EXPECT_EQ(errorLevel(), 3);
  setErrorLevel(0);
}

// ---- alternate, extra and printer files ----------------------------------

class OutputFiles : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    original_ = std::filesystem::current_path();
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("rf_settings_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    settings().reset();
    // Leave the scratch directory before deleting it, or the process would be left with a working
    // directory that no longer exists.
    std::filesystem::current_path(original_);
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps bytes such as \x1a and \r unchanged. A missing file reads as an empty
  // string, just like an empty one.
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  void put(int handle, std::string_view bytes) const {
    // The "::" is needed because the member write() above hides the system call.
    ASSERT_EQ(::write(handle, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::filesystem::path original_;
  std::filesystem::path dir_;
};

TEST_F(OutputFiles, AlternateFileGetsExtensionAndEndOfFileByte) {
  SET(SET_ALTFILE, Value::character("report"));
  ASSERT_GE(settings().alternateHandle(), 0);
  EXPECT_EQ(settings().altFile(), "report");
  put(settings().alternateHandle(), "hello");
  // An empty name closes the open file, and closing is what appends the \x1a byte.
  SET(SET_ALTFILE, Value::character(""));
  EXPECT_EQ(settings().alternateHandle(), -1);
  EXPECT_EQ(read("report.txt"), "hello\x1a");
}

TEST_F(OutputFiles, AdditiveOverwritesFinalEndOfFileByte) {
  write("log.txt", "one\x1a");
  SET(SET_ALTFILE, Value::character("log.txt"), true);
  put(settings().alternateHandle(), "two");
  // The end-of-file setting is consulted at closing time: it was still on when the file was
  // opened, yet no byte is added.
  SET(SET_EOF, Value::logical(false));
  SET(SET_ALTFILE, Value::character(""));
  EXPECT_EQ(read("log.txt"), "onetwo");
  // without the additive flag the file starts empty
  SET(SET_ALTFILE, Value::character("log.txt"));
  SET(SET_ALTFILE, Value::character(""));
  EXPECT_EQ(read("log.txt"), "");
}

TEST_F(OutputFiles, ExtraAndPrinterFiles) {
  SET(SET_DEFEXTENSION, Value::logical(true));
  SET(SET_EXTRAFILE, Value::character("extra"));
  SET(SET_PRINTFILE, Value::character("printed"));
  put(settings().extraHandle(), "e");
  put(settings().printerHandle(), "p");
  settings().closeOutputFiles();
  EXPECT_EQ(read("extra.prn"), "e\x1a");
  EXPECT_EQ(read("printed.prn"), "p");  // the printer file gets no end-of-file byte
}

// A relative name is placed under the default directory, and with extensions off "plain" is used
// exactly as given.
TEST_F(OutputFiles, DefaultDirectoryAndNoExtensionWhenSwitchedOff) {
  std::filesystem::create_directories(dir_ / "sub");
  SET(SET_DEFAULT, Value::character("sub"));
  SET(SET_DEFEXTENSION, Value::logical(false));
  SET(SET_ALTFILE, Value::character("plain"));
  SET(SET_ALTFILE, Value::character(""));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "sub" / "plain"));
}

TEST_F(OutputFiles, EmptyNameWithNothingOpenDoesNothing) {
  EXPECT_TRUE(SET(SET_ALTFILE, Value::character("")).isNil());
  EXPECT_EQ(settings().alternateHandle(), -1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(OutputFiles, CreateErrorRetriesThenDefaults) {
  const struct {
    int number;
    int subCode;
    const char* file;
  } cases[] = {{SET_ALTFILE, 2013, "missing/alt.txt"},
               {SET_PRINTFILE, 2014, "missing/prn.prn"},
               {SET_EXTRAFILE, 2015, "missing/ext.prn"}};
  for (const auto& c : cases) {
    int calls = 0;
    std::vector<ErrorInfo> seen;
    // The first call answers true and the second false, so one retry is followed by the default.
    // The directory "missing" does not exist, so both attempts fail.
    setErrorHandler([&](ErrorInfo& info) {
      seen.push_back(info);
      return Value::logical(++calls < 2);  // Retry once, then Default
    });
    // The name is cut at the dot, so "missing/alt" goes in and the error must report
    // "missing/alt.txt", with the extension already added.
    SET(c.number, Value::character(std::string(c.file).substr(0, std::string(c.file).find('.'))));
    // The handler refers to loop locals, and the ASSERT below can leave the test early, so
    // uninstall it first.
    setErrorHandler(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].subSystem, "TERM");
    EXPECT_EQ(seen[0].subCode, c.subCode);
    EXPECT_EQ(seen[0].genCode, 20);
    EXPECT_EQ(seen[0].description, "Create error");
    EXPECT_EQ(seen[0].fileName, c.file);
    EXPECT_EQ(seen[0].osCode, 3);
    EXPECT_EQ(seen[0].flags, ErrorFlag::CanRetry | ErrorFlag::CanDefault);
    EXPECT_EQ(seen[1].tries, 2);
    EXPECT_EQ(SET(c.number).text(), "");
  }
}

}  // namespace
}  // namespace rankfreq::runtime
