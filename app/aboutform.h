// The about box: the product's name and version, a picture, and links to the project's home page
// and to a mail to its support address.
#pragma once

#include <string>

#include "platform/ui/forms.h"

namespace plat {
class TBitBtn;
class TLabel;
class TPanel;
}  // namespace plat

namespace quillmark {

inline constexpr const char* kProductName = "Quillmark";
inline constexpr const char* kProductVersion = "1.2";
inline constexpr const char* kHomePageText = "www.example.org/quillmark";
inline constexpr const char* kHomePageUrl = "https://www.example.org/quillmark/?clickfrom=quillmark-1.2";
inline constexpr const char* kSupportMail = "support@example.org";
// The mail link: the support address with the subject "Information Request (Quillmark 1.2)".
inline constexpr const char* kSupportMailUrl =
    "mailto:support@example.org?subject=Information%20Request%20(Quillmark%201.2)";

class TFormAbout : public plat::TForm {
public:
    explicit TFormAbout(plat::TComponent* AOwner);
    ~TFormAbout() override;

    plat::TPanel* PanelPicture;
    plat::TControl* Image1;
    plat::TPanel* PanelInfo;
    plat::TLabel* Label_www;
    plat::TLabel* Label_mail;
    plat::TBitBtn* BitBtnOk;

    // Hand the home page and the mail link to the desktop; the outcome is not awaited.
    void Label_wwwClick(plat::TObject* Sender);
    void Label_mailClick(plat::TObject* Sender);
};

extern TFormAbout* FormAbout;

}  // namespace quillmark
