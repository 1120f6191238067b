// The main window in the application's GUI tests: a private settings folder, message boxes
// recorded instead of shown, and the window itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "apptestutil.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "tests/support/testsupport.h"

namespace apptest {

inline std::string ReadText(const std::string& Path) {
    const std::vector<uint8_t> b = qmtest::ReadFileBytes(Path);
    return std::string(b.begin(), b.end());
}

inline void WriteText(const std::string& Path, const std::string& Text) {
    qmtest::WriteFileBytes(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
}

// The value the common information list shows for Name, "?" when it has no such row.
inline std::string CommonValue(quillmark::TForm1& F, const std::string& Name) {
    for (int32_t i = 0; i < F.CommonInfoList->ItemCount(); ++i)
        if (F.CommonInfoList->Item(i).Caption == Name) return F.CommonInfoList->Item(i).SubItems.at(0);
    return "?";
}

// A private settings folder, message boxes recorded instead of shown, and the main window. The
// questions whether to save typed changes are recorded apart and answered with Answer.
struct Scene {
    qmtest::TempDir Config;
    std::string OldConfig;
    std::vector<std::string> Messages;
    std::vector<std::string> Questions;
    int32_t Answer = plat::IDCANCEL;
    std::unique_ptr<quillmark::TForm1> Form;

    Scene() {
        OldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
        plat::SetMessageBoxHandler([this](const std::string& Text, const std::string&, uint32_t Flags) {
            if ((Flags & 0x0F) == plat::MB_SAVEDISCARDCANCEL) {
                Questions.push_back(Text);
                return Answer;
            }
            Messages.push_back(Text);
            return plat::IDOK;
        });
        quillmark::CellDelim = -99;  // shows whether the setting was read
    }
    ~Scene() {
        Form.reset();
        plat::SetMessageBoxHandler(nullptr);
        plat::SetShowModalHandler(nullptr);
        setenv("XDG_CONFIG_HOME", OldConfig.c_str(), 1);
    }
    std::string IniFile() const { return Config.File("Brackwater/Quillmark.ini"); }
    void WriteIni(const std::string& Text) {
        MakeDir(Config.File("Brackwater"));
        WriteText(IniFile(), Text);
    }
    quillmark::TForm1& Show() {
        Form = std::make_unique<quillmark::TForm1>(nullptr);
        Form->Show();
        plat::Application->ProcessMessages();
        return *Form;
    }
};

}  // namespace apptest
