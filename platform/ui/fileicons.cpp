/*
 * Finds a path's icon by its kind (folder, or file suffix) and keeps it in one process-wide store,
 * handing out indices into that store. A lookup first settles the icon theme, then tries the kinds
 * already known, then the theme, then the toolkit's own provider. The icon list only grows, so an
 * index stays valid once given. The store has no lock.
 */
#include "platform/ui/fileicons.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSettings>
#include <QStyle>
#include <QVector>
#include <algorithm>
#include <memory>

#include "platform/ui/fileiconsqt.h"

namespace plat {

// The icon theme of the desktop where the toolkit was told none (or only the bare base theme):
// the one the desktop's settings name, else the desktop's default theme when it is installed.
void UseDesktopIconTheme() {
    // Set before the work rather than after it, so a run that finds no theme is not repeated
    // either.
    static bool done = false;
    if (done) return;
    done = true;
    const QString current = QIcon::themeName();
    // "hicolor" is the bare fallback theme that others build on, so it counts as no choice.
    if (!current.isEmpty() && current != QStringLiteral("hicolor")) return;
    // Where the desktop keeps its icon themes (the toolkit looks there only on some desktops).
    QStringList paths = QIcon::themeSearchPaths();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : QStringList{dataHome} + dataDirs)
        if (!paths.contains(dir + QStringLiteral("/icons"))) paths << dir + QStringLiteral("/icons");
    // The paths must be in place before the search below, which looks for the chosen theme's
    // index.theme in each of them. If none has it, the theme name stays as it was.
    QIcon::setThemeSearchPaths(paths);
    QString chosen;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    for (const char* file : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"}) {
        const QSettings settings(config + QString::fromLatin1(file), QSettings::IniFormat);
        chosen = settings.value(QStringLiteral("Settings/gtk-icon-theme-name")).toString();
        if (!chosen.isEmpty()) break;
    }
    if (chosen.isEmpty()) chosen = QStringLiteral("Adwaita");
    for (const QString& dir : QIcon::themeSearchPaths())
        if (QFileInfo::exists(dir + u'/' + chosen + QStringLiteral("/index.theme"))) {
            QIcon::setThemeName(chosen);
            return;
        }
}

namespace {
struct TIconStore {
    QFileIconProvider Provider;
    QVector<QIcon> Icons;
    QHash<QString, int> ByKind;  // "/" for folders, "." + lower-case suffix for files
    QHash<qint64, int> ByIcon;   // equal icons share an index
};

// Never deleted, so no icon is destroyed during static teardown, when the application object may
// already be gone.
TIconStore& Store() {
    static TIconStore* store = new TIconStore;  // lives until the process ends, like the desktop's list
    return *store;
}

int IndexOf(const QIcon& Icon) {
    TIconStore& s = Store();
    // Copies of one icon share a cache key, so kinds that resolve to the same icon get the same
    // index.
    const auto found = s.ByIcon.constFind(Icon.cacheKey());
    if (found != s.ByIcon.constEnd()) return *found;
    const int index = static_cast<int>(s.Icons.size());
    s.Icons.push_back(Icon);
    s.ByIcon.insert(Icon.cacheKey(), index);
    return index;
}
}  // namespace

TFileIcons& TFileIcons::Instance() {
    static TFileIcons icons;
    return icons;
}

int TFileIcons::IconIndex(const std::string& Path, bool Large) {
    TIconStore& s = Store();
    UseDesktopIconTheme();
    const QFileInfo info(QString::fromStdString(Path));
    const bool folder = info.isDir();
    // "A.TXT" and "b.txt" both give ".txt", a name without a suffix gives ".". File kinds start
    // with a dot and so cannot clash with the folder keys.
    const QString kind = folder ? QStringLiteral("/") : u'.' + info.suffix().toLower();
    const auto known = s.ByKind.constFind(kind);
    // A known icon whose picture is too small for the large size is looked up again. The result
    // then replaces the kind's entry, while indices given out earlier keep their icon.
    if (known != s.ByKind.constEnd() && (!Large || ImageSide(*known, true) >= LargeSide())) return *known;
    QIcon icon;
    if (folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        // By the name alone: the content of a file in a large folder is not read for its icon.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        // The second lookup is the fallback for a theme that has no icon for the exact type, only
        // for its general class.
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    if (icon.isNull()) icon = folder ? s.Provider.icon(QFileIconProvider::Folder) : s.Provider.icon(info);
    const int index = IndexOf(icon.isNull() ? s.Provider.icon(QFileIconProvider::File) : icon);
    s.ByKind.insert(kind, index);
    return index;
}

int TFileIcons::OpenFolderIconIndex() {
    TIconStore& s = Store();
    // A key of its own beside "/", so open and closed folders are remembered separately.
    const QString kind = QStringLiteral("/open");
    const auto known = s.ByKind.constFind(kind);
    if (known != s.ByKind.constEnd()) return *known;
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    const int index = IndexOf(icon.isNull() ? s.Provider.icon(QFileIconProvider::Folder) : icon);
    s.ByKind.insert(kind, index);
    return index;
}

int TFileIcons::Count() const { return static_cast<int>(Store().Icons.size()); }

int TFileIcons::SmallSide() { return QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize); }

int TFileIcons::LargeSide() { return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize); }

int TFileIcons::ImageSide(int Index, bool Large) const {
    const TIconStore& s = Store();
    if (Index < 0 || Index >= s.Icons.size()) return 0;
    const int side = Large ? LargeSide() : SmallSide();
    // The icon reports the size it can deliver: if 32 is asked and its largest picture is 16, the
    // result is 16. IconIndex relies on this to reject icons that are too small.
    const QSize got = s.Icons[Index].actualSize(QSize(side, side));
    return std::max(got.width(), got.height());
}

QIcon FileIconAt(int Index) {
    const TIconStore& s = Store();
    return Index >= 0 && Index < s.Icons.size() ? s.Icons[Index] : QIcon();
}

}  // namespace plat
