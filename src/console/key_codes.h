// Key codes as the program sees them: 0 is "no key", 1..255 characters of the
// display code page and control keys, negative codes function keys, 256..511
// Alt/Ctrl combinations and the break key, 1001..1016 mouse events and
// 1101..1106 terminal events.  The values are fixed; stored macros and forms
// rely on them.
#pragma once

namespace rankfreq::console::key {

// Zero can never stand for a real key: readAndQueue throws it away, and INKEY returns it when no
// event arrived in time. That is why a terminal's zero byte is turned into Ctrl2 before it gets
// that far.
inline constexpr int None = 0;

// Plain editing and movement keys.
inline constexpr int Home = 1;
// Movement keys share their numbers with Ctrl+letter bytes, which the decoder hands on as they
// are, apart from those it treats as Backspace or Enter. Ctrl+B arrives as byte 2 and so is the
// same key as CtrlRight. Two names with one value cannot both be case labels in the same switch.
inline constexpr int CtrlRight = 2;
inline constexpr int PgDn = 3;
inline constexpr int PgUp = 18;
inline constexpr int Right = 4;
inline constexpr int Up = 5;
inline constexpr int End = 6;
inline constexpr int Del = 7;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int CtrlEnter = 10;
inline constexpr int Enter = 13;
inline constexpr int Left = 19;
inline constexpr int Ins = 22;
inline constexpr int Down = 24;
inline constexpr int Esc = 27;
// F1 stands outside the negative run. F2 to F10 are 1 - n, so F5 is -4, but F1 is 28, and a test
// such as code < 0 misses it.
inline constexpr int F1 = 28;
inline constexpr int F2 = -1;
inline constexpr int F3 = -2;
inline constexpr int F4 = -3;
inline constexpr int F5 = -4;
inline constexpr int F6 = -5;
inline constexpr int F7 = -6;
inline constexpr int F8 = -7;
inline constexpr int F9 = -8;
inline constexpr int F10 = -9;
// The numbers -10 to -39 belong to the modified F1 to F10, so F11 and F12 continue after them and
// 1 - n does not hold here.
inline constexpr int F11 = -40;
inline constexpr int F12 = -41;
inline constexpr int Space = 32;

// Function keys with Shift, Ctrl or Alt.
inline constexpr int ShiftF1 = -10;
inline constexpr int ShiftF2 = -11;
inline constexpr int ShiftF3 = -12;
inline constexpr int ShiftF4 = -13;
inline constexpr int ShiftF5 = -14;
inline constexpr int ShiftF6 = -15;
inline constexpr int ShiftF7 = -16;
inline constexpr int ShiftF8 = -17;
inline constexpr int ShiftF9 = -18;
inline constexpr int ShiftF10 = -19;
// For F1 to F10 each modifier block lies ten below the previous one: F3 is -12 with Shift, -22
// with Ctrl and -32 with Alt.
inline constexpr int CtrlF1 = -20;
inline constexpr int CtrlF2 = -21;
inline constexpr int CtrlF3 = -22;
inline constexpr int CtrlF4 = -23;
inline constexpr int CtrlF5 = -24;
inline constexpr int CtrlF6 = -25;
inline constexpr int CtrlF7 = -26;
inline constexpr int CtrlF8 = -27;
inline constexpr int CtrlF9 = -28;
inline constexpr int CtrlF10 = -29;
inline constexpr int AltF1 = -30;
inline constexpr int AltF2 = -31;
inline constexpr int AltF3 = -32;
inline constexpr int AltF4 = -33;
inline constexpr int AltF5 = -34;
inline constexpr int AltF6 = -35;
inline constexpr int AltF7 = -36;
inline constexpr int AltF8 = -37;
inline constexpr int AltF9 = -38;
inline constexpr int AltF10 = -39;
// Modified F11 and F12 follow plain F12 (-41) in pairs, so the step of ten between modifiers does
// not apply to them.
inline constexpr int ShiftF11 = -42;
inline constexpr int ShiftF12 = -43;
inline constexpr int CtrlF11 = -44;
inline constexpr int CtrlF12 = -45;
inline constexpr int AltF11 = -46;
inline constexpr int AltF12 = -47;

// Ctrl combinations (Ctrl+letter is the letter's position in the alphabet).
inline constexpr int CtrlA = 1;
inline constexpr int Ctrl2 = 259;  // also Ctrl+Space: the terminal sends byte 0
inline constexpr int CtrlC = 3;
inline constexpr int CtrlT = 20;
inline constexpr int CtrlU = 21;
inline constexpr int CtrlW = 23;
inline constexpr int CtrlY = 25;
inline constexpr int CtrlLeft = 26;
inline constexpr int CtrlHome = 29;
// Same value as CtrlW, so a handler for one also answers the other.
inline constexpr int CtrlEnd = 23;
inline constexpr int CtrlPgUp = 31;
// The decoder gives the raw bytes 30 and 31 other codes; passed through unchanged they would read
// as CtrlPgDn and CtrlPgUp.
inline constexpr int CtrlPgDn = 30;
inline constexpr int CtrlBackspace = 127;
inline constexpr int CtrlUp = 397;
inline constexpr int CtrlDown = 401;
inline constexpr int CtrlIns = 402;
inline constexpr int CtrlDel = 403;
inline constexpr int CtrlTab = 404;
inline constexpr int ShiftTab = 271;
inline constexpr int ShiftCtrlTab = 423;

// Alt combinations.
inline constexpr int AltEsc = 257;
inline constexpr int AltBackspace = 270;
inline constexpr int AltEnter = 284;
inline constexpr int AltTab = 421;
inline constexpr int AltHome = 407;
inline constexpr int AltUp = 408;
inline constexpr int AltPgUp = 409;
inline constexpr int AltLeft = 411;
inline constexpr int AltRight = 413;
inline constexpr int AltEnd = 415;
inline constexpr int AltDown = 416;
inline constexpr int AltPgDn = 417;
inline constexpr int AltIns = 418;
inline constexpr int AltDel = 419;

// Alt with a letter (either case).
inline constexpr int AltA = 286;
// The letter codes do not follow the alphabet, so they cannot be computed from the letter; the
// decoder keeps a table in letter order instead.
inline constexpr int AltB = 304;
// With the CANCEL setting on, readAndQueue ends the program on this code, as it does on Break, so
// it never reaches the queue.
inline constexpr int AltC = 302;
inline constexpr int AltD = 288;
inline constexpr int AltE = 274;
inline constexpr int AltF = 289;
inline constexpr int AltG = 290;
inline constexpr int AltH = 291;
inline constexpr int AltI = 279;
inline constexpr int AltJ = 292;
inline constexpr int AltK = 293;
inline constexpr int AltL = 294;
inline constexpr int AltM = 306;
inline constexpr int AltN = 305;
inline constexpr int AltO = 280;
inline constexpr int AltP = 281;
inline constexpr int AltQ = 272;
inline constexpr int AltR = 275;
inline constexpr int AltS = 287;
inline constexpr int AltT = 276;
inline constexpr int AltU = 278;
inline constexpr int AltV = 303;
inline constexpr int AltW = 273;
inline constexpr int AltX = 301;
inline constexpr int AltY = 277;
inline constexpr int AltZ = 300;

// Alt with a digit: 1..9 are consecutive codes, 0 follows 9.
inline constexpr int Alt1 = 376;
// The decoder computes these as Alt1 plus the digit's distance from '1', and a static_assert there
// guards the distance from Alt1 to Alt9.
inline constexpr int Alt2 = 377;
inline constexpr int Alt3 = 378;
inline constexpr int Alt4 = 379;
inline constexpr int Alt5 = 380;
inline constexpr int Alt6 = 381;
inline constexpr int Alt7 = 382;
inline constexpr int Alt8 = 383;
inline constexpr int Alt9 = 384;
inline constexpr int Alt0 = 385;

// Alt with punctuation (a shifted character shares its key's code).
inline constexpr int AltQuote = 296;
inline constexpr int AltComma = 307;
inline constexpr int AltMinus = 386;
inline constexpr int AltPeriod = 308;
inline constexpr int AltSlash = 309;
inline constexpr int AltSemicolon = 295;
inline constexpr int AltEquals = 387;
inline constexpr int AltLeftBracket = 282;
inline constexpr int AltBackslash = 299;
inline constexpr int AltRightBracket = 283;
inline constexpr int AltBackquote = 297;

// The break key (Ctrl+Break, console closed, interrupt signal).
inline constexpr int Break = 256;

// Mouse events.
inline constexpr int MouseMove = 1001;
// eventClass repeats the mouse numbers as literals, so a value changed here must be changed there
// too.
inline constexpr int LeftDown = 1002;
inline constexpr int LeftUp = 1003;
inline constexpr int RightDown = 1004;
inline constexpr int RightUp = 1005;
inline constexpr int LeftDouble = 1006;
inline constexpr int RightDouble = 1007;
inline constexpr int MiddleDown = 1008;
inline constexpr int MiddleUp = 1009;
inline constexpr int MiddleDouble = 1010;
inline constexpr int WheelForward = 1014;
inline constexpr int WheelBackward = 1015;

// Event classes, combined into event masks.
inline constexpr int ClassMove = 1;
// Each class is a separate bit, because INKEY accepts a code when its class and the mask have a
// bit in common. A mask of 130 (128 + 2) lets through keyboard codes and left presses; other
// events are taken from the queue and dropped.
inline constexpr int ClassLeftDown = 2;
inline constexpr int ClassLeftUp = 4;
inline constexpr int ClassRightDown = 8;
inline constexpr int ClassRightUp = 16;
inline constexpr int ClassMiddle = 32;
inline constexpr int ClassWheel = 64;
inline constexpr int ClassKeyboard = 128;
inline constexpr int ClassTerminal = 1024;
inline constexpr int ClassAll = 0xFFFF;

// The class of a code, for event masks.
constexpr int eventClass(int code) {
  // Codes 1011 to 1013 and 1016 have no named constant above but still count as movement.
  switch (code) {
    case 1001:
    case 1011:
    case 1012:
    case 1013:
    case 1016: return ClassMove;
    case 1002:
    // A double click belongs to the class of its button's press, so a mask cannot ask for one
    // without the other.
    case 1006: return ClassLeftDown;
    case 1003: return ClassLeftUp;
    case 1004:
    case 1007: return ClassRightDown;
    case 1005: return ClassRightUp;
    case 1008:
    case 1009:
    // The middle button has one class for press, release and double click, unlike the left and
    // right buttons.
    case 1010: return ClassMiddle;
    case 1014:
    case 1015: return ClassWheel;
    default: break;
  }
  if (code >= 1101 && code <= 1106) return ClassTerminal;
  // Everything else counts as keyboard, including the negative function keys, Break and even 0.
  return ClassKeyboard;
}

}  // namespace rankfreq::console::key
