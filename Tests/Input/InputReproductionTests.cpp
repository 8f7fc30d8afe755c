/*
 * Checks the text form in which one frame's time values and input state are logged and then
 * replayed. A frame goes into the log as an opening line break, a time record, an input record and
 * an end tag, and the reader must take these in the same order from one stream. Records are
 * compared as strings, so what counts as equal is the written six-digit value and not the number
 * in memory. The tests move from the exact layout of each record, through a full record-and-replay
 * run, to damaged text, which must be refused without changing the object being read into. The
 * last test does the same with real time managers on a test clock.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/InputReproduction.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TestClock.h"

namespace
{
std::string TimeRecord(const ReproductionTimeValues& values)
{
    std::ostringstream out;
    WriteReproductionTimeRecord(out, values);
    return out.str();
}

std::string InputRecord(const InputManager& input)
{
    std::ostringstream out;
    input.WriteReproductionState(out);
    return out.str();
}

// The lines of a record, without the line breaks.
std::vector<std::string> Lines(const std::string& text)
{
    // A final line break adds no empty entry, but an empty line inside the record does. A record
    // with no typed text therefore still counts eight lines.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(InputReproduction, TimeRecordUsesSixSignificantDigits)
{
    const ReproductionTimeValues values = {123.456789, 123.44, 0.0166666f, 1e-5f, 60.0f, 0.0};
    EXPECT_EQ(TimeRecord(values), "Time\n123.457 123.44 0.0166666 1e-05 60 0\n");

    // Each value needs a different treatment at six digits: 1234567 has seven integer digits and
    // turns into exponent form, 0.000123456 keeps all its digits because leading zeros do not
    // count, and 12.0000001 collapses to 12.
    const ReproductionTimeValues large = {1234567.0, 0.5, 0.25f, 0.000123456f, 1.0f / 3.0f, 12.0000001};
    EXPECT_EQ(TimeRecord(large), "Time\n1.23457e+06 0.5 0.25 0.000123456 0.333333 12\n");

    // Replay runs on the written values.
    ReproductionTimeValues read = {};
    std::istringstream in(TimeRecord(values));
    ASSERT_TRUE(ReadReproductionTimeRecord(in, read));
    EXPECT_EQ(read.time, 123.457);
    EXPECT_EQ(read.lastTime, 123.44);
    EXPECT_EQ(read.deltaTime, 0.0166666f);
    EXPECT_EQ(read.smoothDeltaTime, 1e-5f);
    EXPECT_EQ(read.invDeltaTime, 60.0f);
    EXPECT_EQ(read.realtime, 0.0);
}

TEST(InputReproduction, InputRecordLayout)
{
    InputManager input;
    input.SetKeyState('a', true);
    input.SetMouseDelta(1.5f, -2.0f, 7.0f);
    input.SetMousePosition(320.0f, 240.25f);
    // Sets the first axis only; its two numbers open the axes line, and the 16 axes left alone
    // must each write "0 0 ".
    input.GetAxes()[0].SetValues(0.06f, 1.0f);
    input.SetShouldQuit(true);

    const std::vector<std::string> lines = Lines(InputRecord(input));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Input");
    // 17 axes: 34 numbers, each followed by a blank.
    std::string expectedAxes = "0.06 1 ";
    for (int i = 1; i < 17; i++)
        expectedAxes += "0 0 ";
    EXPECT_EQ(lines[1], expectedAxes);
    // The first character is key code 529: the held "a" is the 433rd.
    ASSERT_EQ(lines[2].size(), 530u);
    // Codes run downwards from 529, so "a" (97) sits at index 529 - 97 = 432. Finding the same
    // index from both ends proves that no other key is set.
    EXPECT_EQ(lines[2].find('1'), 432u);
    EXPECT_EQ(lines[2].rfind('1'), 432u);
    // The press is new in this frame, so the key shows in both the held and the pressed-this-frame
    // strings, while the third string stays all zeros.
    EXPECT_EQ(lines[3], lines[2]);
    EXPECT_EQ(lines[4], std::string(530, '0'));
    // The wheel is not recorded.
    EXPECT_EQ(lines[5], "1.5 -2 320 240.25 0 0");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "1");

    input.GetAxes().clear();
    // With no axes the line is still written, empty, so the lines after it keep their positions.
    EXPECT_EQ(Lines(InputRecord(input))[1], "");
}

TEST(InputReproduction, TypedLineBreaksStayInsideTheRecord)
{
    // The texts pair real line breaks with a literal backslash followed by "n", which must not
    // come back as a line break. The one with outer blanks would lose them if the text were read
    // as a word instead of a line.
    const char* const texts[] = {"ab\n", "a\nb", "\n\n", "back\\slash\\n", "\\", " lead and trail ", ""};
    for (const char* text : texts)
    {
        InputManager input;
        // The quit flag is stored right after the text, so a text that spilled over its line would
        // also spoil this value.
        input.SetShouldQuit(true);
        for (const char* c = text; *c; c++)
            input.AppendTypedCharacter((UInt8)*c);
        const std::string record = InputRecord(input);
        EXPECT_EQ(Lines(record).size(), 8u) << text;

        InputManager replay;
        // The tag stands directly behind the record. Reading it whole afterwards shows that the
        // reader consumed the record and nothing more.
        std::istringstream in(record + "EndOfFrame");
        ASSERT_TRUE(replay.ReadReproductionState(in)) << text;
        EXPECT_EQ(replay.GetInputString(), text);
        EXPECT_TRUE(replay.ShouldQuit()) << text;
        std::string token;
        in >> token;
        EXPECT_EQ(token, "EndOfFrame") << text;
    }
}

// Drives an input manager with changing input for a number of frames, as the platform
// and the frame step would.
void FeedFrame(InputManager& input, int frame)
{
    const int keys[] = {'a', 'd', 'w', 273, 274, 323, 324, 330, 353, 529, 32};
    // Key i is touched every i + 2 frames, and the state it gets flips every i + 1 frames. For "d"
    // (i = 1) that means up at frame 2, down at 5 and 8, up again at 11. "a" (i = 0) is touched on
    // even frames only, where the state is always down, so it stays held from frame 0.
    for (int i = 0; i < 11; i++)
        if ((frame + i) % (i + 2) == 0)
            input.SetKeyState(keys[i], ((frame / (i + 1)) & 1) == 0);
    // Fractions such as 1/3 do not fit in six digits, so the run also covers values that change
    // when written.
    input.SetMouseDelta(frame * 0.37f - 5.0f, 1.0f / (frame + 1), 0.5f);
    input.SetMousePosition(frame * 3.1f, 480.0f - frame * 1.7f);
    input.SetWindowPosition((float)(frame % 7), (float)(frame % 5));
    // The value runs from -0.987 to 0.987 in 21 steps, spread over three joystick numbers and four
    // axis numbers.
    input.SetJoystickAxis(1 + frame % 3, frame % 4, (frame % 21 - 10) * 0.0987f);
    if (frame % 9 == 0)
        input.AppendTypedCharacter(13);
    // Types a backslash followed by "n" and a closing blank, the characters most easily lost in a
    // line-based record.
    if (frame % 4 == 1)
        for (char c : {'h', '\\', 'n', ' '})
            input.AppendTypedCharacter(c);
    input.SetShouldQuit(frame == 77);
}

TEST(InputReproduction, RecordedFramesReplayToIdenticalRecords)
{
    const int kFrames = 100;
    LogCapture capture;

    // Record.
    InputManager live;
    std::ostringstream log;
    std::vector<std::string> records;
    ReproductionTimeValues time = {0.0, 0.0, 0.02f, 0.0f, 50.0f, 0.0};
    for (int frame = 0; frame < kFrames; frame++)
    {
        FeedFrame(live, frame);
        // The old time has to be saved before the new delta is added to it below.
        time.lastTime = time.time;
        time.deltaTime = 0.0166666f + frame * 0.000123f;
        time.time += time.deltaTime;
        // A smoothed delta of 0 means there is no history yet, so the first delta is taken whole;
        // later frames blend in 20 percent of the new one.
        time.smoothDeltaTime = time.smoothDeltaTime == 0.0f ? time.deltaTime
                                                            : 0.2f * time.deltaTime + 0.8f * time.smoothDeltaTime;
        time.invDeltaTime = 1.0f / time.deltaTime;
        time.realtime = time.time * 1.0001;
        // The record holds evaluated axis values, so the axes are updated before it is written.
        live.UpdateAxes(time.deltaTime);

        BeginRecordedReproductionFrame(log);
        WriteReproductionTimeRecord(log, time);
        live.WriteReproductionState(log);
        EndRecordedReproductionFrame(log);
        // The expected text is taken before the per-frame reset, at the same point where the
        // replay loop below compares.
        records.push_back(TimeRecord(time) + InputRecord(live));
        live.ResetPerFrameState();
    }
    EXPECT_EQ(log.str().substr(0, 6), "\nTime\n");

    // Replay on a manager that sees no live input.
    InputManager replay;
    std::istringstream in(log.str());
    for (int frame = 0; frame < kFrames; frame++)
    {
        ReproductionTimeValues read = {};
        bool ok = ReadReproductionTimeRecord(in, read);
        // The replaying manager has no keys or joystick to evaluate from; the axis values that
        // count come from the input record, which is read after this and overwrites the result.
        replay.UpdateAxes(read.deltaTime);
        // Taken between the two records, this is the position handed on for the error message.
        const SInt64 position = (SInt64)in.tellg();
        // The read stands first in the condition so that it runs even when the time record failed;
        // the other way round, the short circuit would skip it.
        ok = replay.ReadReproductionState(in) && ok;
        const ReplayFrameResult result = EndReplayedReproductionFrame(in, position, ok);
        // Only the last frame has nothing behind its end tag, which is how the end of the log is
        // recognised.
        ASSERT_EQ(result, frame == kFrames - 1 ? kReplayEnded : kReplayGoesOn) << frame;
        // Writing the values just read must give the same text again, since a number already cut
        // to six digits prints as the same six digits.
        ASSERT_EQ(TimeRecord(read) + InputRecord(replay), records[frame]) << frame;
        replay.ResetPerFrameState();
    }
    EXPECT_EQ(capture.Text(), "");
    EXPECT_TRUE(replay.GetKey('a') == live.GetKey('a'));
}

TEST(InputReproduction, WrongKeyStringLengthIsReportedAndReadingGoesOn)
{
    InputManager input;
    input.SetKeyState('a', true);
    std::vector<std::string> lines = Lines(InputRecord(input));
    lines[2] = "1" + lines[2];          // 531: code 529 .. 0 unchanged, the extra character ignored
    lines[3] = lines[3].substr(430);    // 100: reaches codes 0..99 only
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";

    LogCapture capture;
    InputManager replay;
    std::istringstream in(text);
    ASSERT_TRUE(replay.ReadReproductionState(in));
    EXPECT_EQ(capture.Count("keystate.size() != m_CurrentKeyState.size()"), 2u);
    EXPECT_TRUE(capture.Contains("(Filename: Runtime/Input/InputManager Line: 612)"));
    EXPECT_TRUE(capture.Contains("(Filename: Runtime/Input/InputManager Line: 613)"));
    // The surplus "1" in front would show up here as a second held key if it were applied.
    EXPECT_EQ(replay.GetHeldKeys().count(), 1u);
    // The strings are aligned at their last character, code 0. In the 100-character string "a" is
    // therefore at index 99 - 97 = 2 and still counts as pressed.
    EXPECT_TRUE(replay.GetKey('a'));
    EXPECT_TRUE(replay.GetKeyDown('a'));
    EXPECT_EQ(replay.GetKeysDownThisFrame().count(), 1u);
}

TEST(InputReproduction, DamagedInputRecordAppliesNothing)
{
    InputManager source;
    source.SetKeyState('a', true);
    source.GetAxes()[3].SetValues(0.25f, 1.0f);
    source.SetMousePosition(10.0f, 20.0f);
    source.AppendTypedCharacter('q');
    const std::string good = InputRecord(source);
    const std::vector<std::string> lines = Lines(good);

    struct Case
    {
        const char* what;
        std::string text;
        // True where the leading tag itself is wrong or absent; damage further on makes the read
        // fail without this message.
        bool reportsTag;
    };
    // The cuts are placed by length. The tag and axes lines take 6 + 72 = 78 characters, so 30
    // ends inside the axes and 600 ends 522 characters into the first key string. Dropping the
    // last two characters removes the flag "0" and its line break. The flag is read last, so those
    // cases fail only after everything before it has parsed.
    const Case cases[] = {
        {"tag", "Inptu" + good.substr(5), true},
        {"empty", "", true},
        {"cut in the axes", good.substr(0, 30), false},
        {"cut in the key states", good.substr(0, 600), false},
        {"number", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" + lines[4] + "\n1 x 3 4 5 6\nq\n0\n",
         false},
        {"escape", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" + lines[4] + "\n" + lines[5] +
                       "\nbad\\q\n0\n",
         false},
        {"quit flag", good.substr(0, good.size() - 2) + "2\n", false},
        {"no quit flag", good.substr(0, good.size() - 2), false},
    };
    for (const Case& c : cases)
    {
        LogCapture capture;
        InputManager replay;
        // A position that differs from the recorded 10, 20, so that a partly applied record would
        // be noticed.
        replay.SetMousePosition(1.0f, 2.0f);
        std::istringstream in(c.text);
        EXPECT_FALSE(replay.ReadReproductionState(in)) << c.what;
        EXPECT_EQ(capture.Contains("Error reading reproduce log (Filename: Runtime/Input/InputManager Line: 602)"),
                  c.reportsTag)
            << c.what;
        EXPECT_FALSE(replay.GetAnyKey()) << c.what;
        EXPECT_EQ(replay.GetAxes()[3].GetValue(), 0.0f) << c.what;
        EXPECT_EQ(replay.GetMousePositionX(), 1.0f) << c.what;
        EXPECT_EQ(replay.GetInputString(), "") << c.what;
    }
}

TEST(InputReproduction, DamagedTimeRecordChangesNothing)
{
    const ReproductionTimeValues original = {1.0, 0.5, 0.5f, 0.5f, 2.0f, 1.0};
    // A misspelt tag, a record that stops after three of its six values, and a third value that is
    // not a number.
    const std::string cases[] = {"Tiem\n1 2 3 4 5 6\n", "Time\n1 2 3\n", "Time\n1 2 x 4 5 6\n"};
    for (const std::string& text : cases)
    {
        LogCapture capture;
        ReproductionTimeValues values = original;
        std::istringstream in(text);
        EXPECT_FALSE(ReadReproductionTimeRecord(in, values)) << text;
        EXPECT_EQ(values.time, 1.0) << text;
        // The cut record holds a readable 3 in this place, so an unchanged 0.5 shows that values
        // are not stored one by one as they are read.
        EXPECT_EQ(values.deltaTime, 0.5f) << text;
        EXPECT_EQ(capture.Contains("Error reading reproduce log (Filename: Runtime/Input/TimeManager Line: 287)"),
                  text.compare(0, 4, "Time") != 0)
            << text;
    }
}

TEST(InputReproduction, EndOfFrameDecidesWhetherReplayGoesOn)
{
    struct Case
    {
        const char* rest;
        // Whether the frame's records were read. If not, the result is damaged even when the end
        // tag is correct.
        bool recordsRead;
        ReplayFrameResult result;
        bool reported;
    };
    // A wrong tag with more text behind it is reported, yet replay goes on; no tag at all, or only
    // blanks, ends it as damaged. A correct tag ends replay normally when nothing follows.
    const Case cases[] = {
        {" EndOfFrame\nTime", true, kReplayGoesOn, false},
        {" EndOfFrame", true, kReplayEnded, false},
        {" EndOfFrme\nTime", true, kReplayGoesOn, true},
        {"", true, kReplayDamaged, true},
        {"  \n ", true, kReplayDamaged, true},
        {" EndOfFrame\nTime", false, kReplayDamaged, true},
    };
    for (const Case& c : cases)
    {
        LogCapture capture;
        std::istringstream in(c.rest);
        EXPECT_EQ(EndReplayedReproductionFrame(in, 1234, c.recordsRead), c.result) << c.rest;
        EXPECT_EQ(capture.Contains("Error reading reproduce log. character 1234 (Filename: Runtime/Misc/Player"),
                  c.reported)
            << c.rest;
    }

    // A stream that has already failed stops replay at once.
    LogCapture capture;
    // Reading "x" as a number puts the stream into its failed state. The records are claimed to be
    // good in the call below, so the stream state alone has to cause the result.
    std::istringstream in("1 x EndOfFrame");
    int a = 0, b = 0;
    in >> a >> b;
    EXPECT_EQ(EndReplayedReproductionFrame(in, 0, true), kReplayDamaged);
    EXPECT_EQ(capture.Count("Error reading reproduce log. character 0"), 1u);
}

TEST(InputReproduction, TextEscaping)
{
    // A line break becomes a backslash and "n", and a backslash is doubled. The doubling keeps a
    // typed backslash plus "n" distinct from an escaped line break.
    const char* const pairs[][2] = {
        {"", ""}, {"abc", "abc"}, {"a\nb", "a\\nb"}, {"\\", "\\\\"}, {"\\n", "\\\\n"}, {"\n\n", "\\n\\n"},
    };
    for (const auto& p : pairs)
    {
        EXPECT_EQ(EscapeReproductionText(p[0]), p[1]);
        std::string back;
        ASSERT_TRUE(UnescapeReproductionText(p[1], back)) << p[1];
        EXPECT_EQ(back, p[0]);
    }
    std::string out;
    // A backslash at the very end has nothing to escape, and only "n" or a second backslash may
    // follow one.
    for (const char* bad : {"\\", "a\\", "\\t", "\\x"})
        EXPECT_FALSE(UnescapeReproductionText(bad, out)) << bad;
}
} // namespace

namespace
{
TEST(InputReproduction, TimeManagerRecordReplacesTheFrameTime)
{
    TestClock clock;
    TimeManager* recorded = new TimeManager();
    TimeManager* replayed = new TimeManager();
    recorded->SetReproductionMode(true);
    replayed->SetReproductionMode(true);
    recorded->ResetClocks();
    replayed->ResetClocks();
    // The two zero steps serve the first two frames after a reset, which do not follow the clock.
    for (double step : {0.0, 0.0, 0.0123456789, 0.0166666, 2.0})
    {
        clock.Advance(step);
        recorded->Update();
    }
    std::ostringstream out;
    WriteReproductionTime(out, *recorded);

    std::istringstream in(out.str());
    ASSERT_TRUE(ReadReproductionTime(in, *replayed));
    // Skips the five characters of "Time" and its line break, then parses up to the first blank.
    // This gives the recorded time as rounded by the writer, which the replayed time must equal
    // exactly; the comparisons after it allow for the rounding.
    EXPECT_EQ(replayed->GetCurTime(), std::stod(TimeRecord({recorded->GetCurTime(), 0, 0, 0, 0, 0}).substr(5)));
    EXPECT_NEAR(replayed->GetCurTime(), recorded->GetCurTime(), 1e-5);
    EXPECT_NEAR(replayed->GetDeltaTime(), recorded->GetDeltaTime(), 1e-6);
    EXPECT_NEAR(replayed->GetSmoothDeltaTime(), recorded->GetSmoothDeltaTime(), 1e-6);
    EXPECT_NEAR(replayed->GetInvDeltaTime(), recorded->GetInvDeltaTime(), 1e-4);
    EXPECT_NEAR(replayed->GetRealtimeSinceStartup(), recorded->GetRealtimeSinceStartup(), 1e-5);
    EXPECT_EQ(replayed->GetFrameCount(), 0); // the frame counts are not part of the record
    std::ostringstream again;
    WriteReproductionTime(again, *replayed);
    EXPECT_EQ(again.str(), out.str());

    // The input manager in the table evaluates its axes with the replayed delta.
    InputManager input;
    SetManagerByIndex(ManagerTable::kTimeManager, replayed);
    input.SetKeyState(KeyNameToKeyCode("right"), true);
    input.UpdateAxes();
    // The axis starts at 0 and rises by 3 per second while the key is held, so a single update
    // gives three times the delta.
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), replayed->GetDeltaTime() * 3.0f);

    UnpersistAndDeleteObject(recorded);
    UnpersistAndDeleteObject(replayed);
}
} // namespace
