// The updater's command line, the names derived from the target folder and the log line form.
#include <gtest/gtest.h>

#include "updater/log.h"
#include "updater/options.h"

using ltu::CommandLineOutcome;
using ltu::UpdaterOptions;

namespace {

// For outcomes other than run, expected stays empty and is not compared.
struct CommandLineCase {
    std::vector<std::wstring> args;
    CommandLineOutcome outcome;
    UpdaterOptions expected;
};

// The defaults are what a command line without options yields, so a case spells out only what its
// arguments change.
UpdaterOptions opts(std::wstring zip, std::wstring target = L"", std::wstring run = L"", DWORD pid = 0,
                    bool silent = false, bool keep = false, bool log = false) {
    UpdaterOptions o;
    o.zip = std::move(zip);
    o.target = std::move(target);
    o.run_text = std::move(run);
    o.pid = pid;
    o.silent = silent;
    o.keep_zip = keep;
    o.write_log = log;
    return o;
}

}  // namespace

TEST(UpdaterCommandLine, OptionsAndPositionalArguments) {
    // The first positional argument becomes the zip and the second the target; a third and unknown
    // options are skipped, as in "--unknown a.zip lib extra". An empty argument still takes its
    // position: "" then lib gives an empty zip, not the default update.zip. Of repeated options
    // the last one wins, so -p 1 --pid 77 gives 77. Help and version end the parsing where they
    // stand, which is why -h before a --run without a value is no error.
    const std::vector<CommandLineCase> cases = {
        {{}, CommandLineOutcome::run, opts(L"update.zip")},
        {{L"-v"}, CommandLineOutcome::show_version, {}},
        {{L"a.zip", L"--help"}, CommandLineOutcome::show_help, {}},
        {{L"-h", L"--run"}, CommandLineOutcome::show_help, {}},
        // An option's value is taken whatever it looks like: here -h is the program to run.
        {{L"-r", L"-h"}, CommandLineOutcome::run, opts(L"update.zip", L"", L"-h")},
        {{L"x.zip", L"--run"}, CommandLineOutcome::missing_run_value, {}},
        {{L"-r", L"a.exe", L"-p"}, CommandLineOutcome::missing_pid_value, {}},
        {{L"--pid", L"5", L"-v"}, CommandLineOutcome::show_version, {}},
        {{L"pkg.zip", L"--run", L"app.exe"}, CommandLineOutcome::run, opts(L"pkg.zip", L"", L"app.exe")},
        {{L"update.zip", L"-r", L"岚途客户端.exe"}, CommandLineOutcome::run, opts(L"update.zip", L"", L"岚途客户端.exe")},
        {{L"update_easytier.zip", L"lib", L"--silent"}, CommandLineOutcome::run,
         opts(L"update_easytier.zip", L"lib", L"", 0, true)},
        {{L"-r", L"a.exe", L"-r", L"b.exe --x", L"-p", L"1", L"--pid", L"77"}, CommandLineOutcome::run,
         opts(L"update.zip", L"", L"b.exe --x", 77)},
        {{L"-s", L"-k", L"-l", L"--unknown", L"a.zip", L"lib", L"extra"}, CommandLineOutcome::run,
         opts(L"a.zip", L"lib", L"", 0, true, true, true)},
        {{L"--keep", L"--log", L"", L"lib"}, CommandLineOutcome::run, opts(L"", L"lib", L"", 0, false, true, true)},
        {{L"-p", L" 42abc"}, CommandLineOutcome::run, opts(L"update.zip", L"", L"", 42)},
        {{L"-p", L"+12"}, CommandLineOutcome::run, opts(L"update.zip", L"", L"", 12)},
        {{L"-p", L"pid"}, CommandLineOutcome::run, opts(L"update.zip")},
        {{L"-p", L"-7"}, CommandLineOutcome::run, opts(L"update.zip", L"", L"", static_cast<DWORD>(-7))},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const CommandLineCase& c = cases[i];
        // A new object for each case, so that nothing parsed earlier can pass for a result of this
        // one.
        UpdaterOptions o;
        // With the wrong outcome the fields would mean nothing, so the test ends here instead of
        // comparing them.
        ASSERT_EQ(ltu::parse_command_line(c.args, o), c.outcome) << "case " << i;
        if (c.outcome != CommandLineOutcome::run) continue;
        EXPECT_EQ(o.zip, c.expected.zip) << "case " << i;
        EXPECT_EQ(o.target, c.expected.target) << "case " << i;
        EXPECT_EQ(o.run_text, c.expected.run_text) << "case " << i;
        // The id is read as a signed number and then stored unsigned: "-7" arrives as 4294967289.
        // Text without leading digits gives 0, the same as no -p at all.
        EXPECT_EQ(o.pid, c.expected.pid) << "case " << i;
        EXPECT_EQ(o.silent, c.expected.silent) << "case " << i;
        EXPECT_EQ(o.keep_zip, c.expected.keep_zip) << "case " << i;
        EXPECT_EQ(o.write_log, c.expected.write_log) << "case " << i;
    }
}

TEST(UpdaterCommandLine, DecimalLikeTheCRuntime) {
    // Leading blanks are skipped, one sign is taken, and reading stops at the first character that
    // is no digit, here the x.
    EXPECT_EQ(ltu::parse_decimal(L"  -15x"), -15);
    EXPECT_EQ(ltu::parse_decimal(L""), 0);
    // Values out of range stop at the 32-bit limits instead of wrapping round.
    EXPECT_EQ(ltu::parse_decimal(L"99999999999"), 2147483647);
    // The lowest value is written as a subtraction because 2147483648 by itself does not fit a
    // 32-bit signed type.
    EXPECT_EQ(ltu::parse_decimal(L"-99999999999"), -2147483647 - 1);
}

TEST(UpdaterCommandLine, RunTextSplitsAtTheFirstBlankAndStartsFromTheTarget) {
    // Only the first blank separates: "--flag x" stays one piece, with its own blank inside. The
    // relative program name is joined to the target folder.
    ltu::RunCommand run = ltu::split_run_text(L"app.exe --flag x", L"C:\\Target");
    EXPECT_EQ(run.path, L"C:\\Target\\app.exe");
    EXPECT_EQ(run.parameters, L"--flag x");

    // A path with its own drive is kept and the target plays no part.
    run = ltu::split_run_text(L"D:\\Other\\p.exe", L"C:\\Target");
    EXPECT_EQ(run.path, L"D:\\Other\\p.exe");
    EXPECT_EQ(run.parameters, L"");

    // Empty text must stay empty; joined to the target it would name the folder itself as the
    // program.
    EXPECT_EQ(ltu::split_run_text(L"", L"C:\\Target").path, L"");
    EXPECT_EQ(ltu::absolute_from(L"C:\\Work", L"lib"), L"C:\\Work\\lib");
    EXPECT_EQ(ltu::absolute_from(L"C:\\Work", L"E:\\pkg.zip"), L"E:\\pkg.zip");
}

TEST(UpdaterCommandLine, MutexNameFoldsOnlyAsciiCapitals) {
    // Two updaters given the same folder in different ASCII case must arrive at the same name, or
    // they would not exclude each other. The Local prefix keeps the name within one logon session.
    EXPECT_EQ(ltu::target_mutex_name(L"C:\\App"), L"Local\\LtuUpd_0DF36049");
    EXPECT_EQ(ltu::target_mutex_name(L"c:\\app"), L"Local\\LtuUpd_0DF36049");
    // The text is hashed as given: a trailing backslash yields another name, so the spelling of
    // the folder matters beyond its case.
    EXPECT_EQ(ltu::target_mutex_name(L"C:\\App\\"), L"Local\\LtuUpd_92C66A9D");
    EXPECT_NE(ltu::target_hash(L"C:\\Ä"), ltu::target_hash(L"C:\\ä"));
    // The hash is padded to eight digits, so the leading 0 is kept.
    EXPECT_EQ(ltu::target_hash_hex(L"c:\\app"), L"0DF36049");
}

TEST(UpdaterLog, LineForm) {
    // Starts zeroed, so the fields not set below hold no random values. The one-digit parts chosen
    // here show the padding to two digits.
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 3;
    t.wMinute = 4;
    t.wSecond = 5;
    EXPECT_EQ(ltu::format_log_line(t, L""), "[2024-01-02 03:04:05] \r\n");
    EXPECT_EQ(ltu::format_log_line(t, L"更新成功 ok"), "[2024-01-02 03:04:05] 更新成功 ok\r\n");
    // Each UTF-16 code unit is encoded on its own, a surrogate pair as two three-byte sequences.
    EXPECT_EQ(ltu::format_log_line(t, L"\U0001F600\u00e9"),
              "[2024-01-02 03:04:05] \xED\xA0\xBD\xED\xB8\x80\xC3\xA9\r\n");
}
