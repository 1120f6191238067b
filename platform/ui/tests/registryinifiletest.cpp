// Settings stored in the per-user ini file under the XDG config folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <string>

#include "platform/ui/registryinifile.h"
#include "tests/support/testsupport.h"

using namespace plat;

namespace {

// The leading "Software" is dropped from the path: the middle part names the folder and the last
// part the ini file, giving Brackwater/Quillmark.ini below the config folder.
const char* const kKey = "Software\\Brackwater\\Quillmark";

// Points XDG_CONFIG_HOME at Path for the life of the object.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& Path) {
        // The old value is copied into a string, because the pointer from getenv may no longer be
        // valid once setenv has changed the variable.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) FOld = old, FHadOld = true;
        setenv("XDG_CONFIG_HOME", Path.c_str(), 1);
    }
    // The environment belongs to the whole process, so the former state is restored for later
    // tests.
    ~ConfigHome() {
        if (FHadOld)
            setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

private:
    std::string FOld;
    // Tells a variable that was unset from one that was set but empty; FOld is empty in both
    // cases.
    bool FHadOld = false;
};

using qmtest::TextOf;

}  // namespace

TEST(RegistryIniFile, WrittenAndReadBackUnderTheConfigFolder) {
    qmtest::TempDir dir;
    // Must exist before the first ini object, whose file name depends on the variable. Being
    // declared after dir, it is destroyed first.
    ConfigHome home(dir.Path());
    const std::string file = dir.File("Brackwater/Quillmark.ini");
    {
        TRegistryIniFile ini(kKey);
        EXPECT_EQ(ini.FileName(), file);
        // A missing file is no error when reading; the default comes back, and the next check
        // shows that reading did not store it.
        EXPECT_EQ(ini.ReadInteger("Options", "CellDelim", 0), 0);  // nothing stored yet
        EXPECT_FALSE(ini.ValueExists("Options", "CellDelim"));
        ini.WriteInteger("Options", "CellDelim", 1);
    }
    // Read only after the block has destroyed the writing object, straight from the disk and not
    // through the class.
    const std::string content = TextOf(qmtest::ReadFileBytes(file));
    EXPECT_NE(content.find("[Options]"), std::string::npos) << content;
    EXPECT_NE(content.find("CellDelim=1"), std::string::npos) << content;
    TRegistryIniFile again(kKey);
    EXPECT_EQ(again.ReadInteger("Options", "CellDelim", 0), 1);
    again.WriteInteger("Options", "CellDelim", -7);
    // A separate object sees the new value while the one that wrote it is still alive, so a write
    // does not wait for the destructor.
    EXPECT_EQ(TRegistryIniFile(kKey).ReadInteger("Options", "CellDelim", 0), -7);
}

TEST(RegistryIniFile, TextsThatAreNoDecimalNumberGiveTheDefault) {
    qmtest::TempDir dir;
    ConfigHome home(dir.Path());
    struct Case {
        const char* Stored;
        int32_t Want;
    };
    // Only an optional minus sign and decimal digits count. "1.5" gives 42 and not 1, hex forms
    // are refused, and 99999999999 is beyond the int32_t maximum of 2147483647, so it gives the
    // default too.
    const Case cases[] = {
        {"7", 7}, {"-3", -3}, {"abc", 42}, {"$1F", 42}, {"0x10", 42}, {"1.5", 42}, {"", 42}, {"99999999999", 42},
    };
    // The file is written directly in this test, so its folder has to be made by hand.
    ASSERT_EQ(mkdir(dir.File("Brackwater").c_str(), 0755), 0);
    for (const auto& c : cases) {
        const std::string body = std::string("[Options]\nCellDelim=") + c.Stored + "\n";
        qmtest::WriteFileBytes(dir.File("Brackwater/Quillmark.ini"), std::vector<uint8_t>(body.begin(), body.end()));
        // A new object for each case, made after the file was rewritten, so no value from the case
        // before can be answered.
        TRegistryIniFile ini(kKey);
        EXPECT_EQ(ini.ReadInteger("Options", "CellDelim", 42), c.Want) << '"' << c.Stored << '"';
    }
}

TEST(RegistryIniFile, AWriteFailureIsReported) {
    qmtest::TempDir dir;
    // Holds even for root: the config "folder" is a regular file, or the ini file is a folder.
    qmtest::WriteFileBytes(dir.File("notafolder"), {'x'});
    {
        ConfigHome home(dir.File("notafolder"));
        TRegistryIniFile ini(kKey);
        // The constructor is outside the EXPECT_THROW: opening such a file must not throw, only
        // writing to it.
        EXPECT_THROW(ini.WriteInteger("Options", "CellDelim", 1), EIniFileException);
    }
    {
        ConfigHome home(dir.File("cfg"));
        // Creates a folder at the very path of the ini file, so the config folder is usable but
        // the file cannot be written.
        ASSERT_EQ(system(("mkdir -p '" + dir.File("cfg/Brackwater/Quillmark.ini") + "'").c_str()), 0);
        TRegistryIniFile ini(kKey);
        EXPECT_THROW(ini.WriteInteger("Options", "CellDelim", 1), EIniFileException);
    }
}
