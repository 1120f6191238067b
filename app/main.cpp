// Quillmark: the program. Makes the application object and the windows, runs the message loop
// until the main window closes. The program takes no command-line options.
//
// Two environment variables serve the tests that drive the real program on a virtual display:
// QUILLMARK_TEST_FOLDER opens the folder tree and file list at that folder, and with
// QUILLMARK_STATE_FILE set to a path, the program writes a few
// facts about its main window there once it is shown, and again whenever they change (for tests
// that drive the real program on a virtual display): the title, the tree's root and selected
// folder, the listed folder, the filter, the selected file and the file whose information is
// shown, which of the folder tree, the file list and the Exif editor has the keyboard, the tab shown and
// the Exif rows, the sizes the splitters set, and the screen rectangles of the window's client
// area, the "Exit" button, the Common Info list, the file list and the three splitters; then the
// status line, the key of the Exif editor's current row and each Exif row's value
// ("exif.KEY=VALUE"; line breaks in a text written as \n).
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/aboutform.h"
#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "app/mainform.h"
#include "app/makernoteform.h"
#include "app/optionsform.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/filtercombobox.h"
#include "platform/ui/listview.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/timers.h"
#include "platform/ui/treeview.h"
#include "platform/ui/valuelisteditor.h"
#include "widgets/kvsplit.h"

using namespace quillmark;

namespace {

std::string State() {
    TForm1& f = *Form1;
    const plat::TPoint client = f.ClientToScreen(plat::TPoint{0, 0});
    const plat::TPoint ok = f.BtnOk->ClientToScreen(plat::TPoint{0, 0});
    const plat::TPoint common = f.CommonInfoList->ClientToScreen(plat::TPoint{0, 0});
    const plat::TPoint files = f.FileListView1->ClientToScreen(plat::TPoint{0, 0});
    const plat::TTreeNode* root = f.DirectoryTreeView1->RootNode();
    auto rect = [](plat::TControl& C) {
        const plat::TPoint p = C.ClientToScreen(plat::TPoint{0, 0});
        return std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(C.Width()) + " " +
               std::to_string(C.Height());
    };
    std::ostringstream out;
    out << "title=" << f.Caption() << "\n"
        << "tree.root=" << (root ? root->Text() : std::string()) << "\n"
        << "tree.selected=" << f.DirectoryTreeView1->GetSelectedDir() << "\n"
        << "list.folder=" << f.FileListView1->GetDirectory() << "\n"
        << "list.mask=" << f.FileListView1->GetMask() << "\n"
        << "filter.index=" << f.FilterComboBox1->ItemIndex() << "\n"
        << "list.count=" << f.FileListView1->ItemCount() << "\n"
        << "list.selected=" << f.FileListView1->GetSelectedFile() << "\n"
        << "shown=" << f.ShownFile() << "\n"
        << "focus="
        << (f.DirectoryTreeView1->Focused()    ? "tree"
            : f.FileListView1->Focused()       ? "list"
            : f.ExifValueListEditor->Focused() ? "exif"
                                               : "")
        << "\n"
        << "tab=" << f.PageControl1->ActivePageIndex() << "\n"
        << "exif.rows=" << f.ExifValueListEditor->RowCount() - 1 << "\n"
        << "sizes=" << f.VelbrinView1->AsControl()->Height() << " " << f.DirectoryTreeView1->Height() << " "
        << f.Panel2->Width() << "\n"
        << "split2=" << rect(*f.KvSplitter2) << "\n"
        << "split1=" << rect(*f.KvSplitter1) << "\n"
        << "split4=" << rect(*f.KvSplitter4) << "\n"
        << "client=" << client.X << " " << client.Y << " " << f.ClientWidth() << " " << f.ClientHeight() << "\n"
        << "common=" << common.X << " " << common.Y << " " << f.CommonInfoList->ClientWidth() << " "
        << f.CommonInfoList->ClientHeight() << "\n"
        << "files=" << files.X << " " << files.Y << " " << f.FileListView1->ClientWidth() << " "
        << f.FileListView1->ClientHeight() << "\n"
        << "exit=" << ok.X << " " << ok.Y << " " << f.BtnOk->Width() << " " << f.BtnOk->Height() << "\n";
    auto oneLine = [](std::string Text) {
        for (size_t at = Text.find('\n'); at != std::string::npos; at = Text.find('\n', at + 2))
            Text.replace(at, 1, "\\n");
        return Text;
    };
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    out << "status=" << oneLine(f.StatusText()) << "\n"
        << "exif.current=" << exif.Cells(0, exif.Row()) << "\n";
    for (int32_t r = 1; r < exif.RowCount(); ++r)
        if (const std::string key = exif.Cells(0, r); !key.empty())
            out << "exif." << key << "=" << oneLine(exif.Cells(1, r)) << "\n";
    return out.str();
}

// Replaces the file at once (a reader never sees half of it); a failure is ignored.
void WriteState(const std::string& Path, const std::string& Text) {
    std::ofstream(Path + ".tmp") << Text;
    std::error_code ec;
    std::filesystem::rename(Path + ".tmp", Path, ec);
}

}  // namespace

int main(int argc, char** argv) {
    plat::TApplication app(argc, argv);
    try {
        app.Initialize();
        app.SetTitle("Quillmark");
        Form1 = new TForm1(&app);
        FormAbout = new TFormAbout(&app);
        FormOptions = new TFormOptions(&app);
        FormMakerNote = new TFormMakerNote(&app);
        app.SetMainForm(Form1);
        if (const char* folder = std::getenv("QUILLMARK_TEST_FOLDER"); folder && *folder)
            Form1->DirectoryTreeView1->SetSelectedDir(folder);

        if (const char* state = std::getenv("QUILLMARK_STATE_FILE"); state && *state) {
            auto* timer = new plat::TTimer(&app);
            timer->SetInterval(100);
            const std::string path = state;
            int ticks = 0;
            std::string last;
            timer->SetOnTimer([path, ticks, last](plat::TObject*) mutable {
                if (!Form1 || !Form1->Showing() || ++ticks < 5) return;
                const std::string now = State();
                if (now == last) return;
                WriteState(path, now);
                last = now;
            });
        }
        app.Run();
    } catch (const std::exception& e) {
        app.ShowException(e);
    } catch (...) {
        app.ShowException(plat::Exception(""));
    }
    return 0;
}
