#include "platform/ui/fileicons.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QStyle>
#include <QFileInfo>
#include <QHash>
#include <QVector>
#include <memory>

#include "platform/ui/fileiconsqt.h"

namespace plat {

namespace {
struct TIconStore {
    QFileIconProvider Provider;
    QVector<QIcon> Icons;
    QHash<QString, int> ByKind;      // "/" for folders, "." + lower-case suffix for files
    QHash<qint64, int> ByIcon;       // equal icons share an index
};

TIconStore& Store() {
    static TIconStore* store = new TIconStore;  // lives until the process ends, like the desktop's list
    return *store;
}

int IndexOf(const QIcon& Icon) {
    TIconStore& s = Store();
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

int TFileIcons::IconIndex(const std::string& Path) {
    TIconStore& s = Store();
    const QFileInfo info(QString::fromStdString(Path));
    const bool folder = info.isDir();
    const QString kind = folder ? QStringLiteral("/") : u'.' + info.suffix().toLower();
    const auto known = s.ByKind.constFind(kind);
    if (known != s.ByKind.constEnd()) return *known;
    const QIcon icon = folder ? s.Provider.icon(QFileIconProvider::Folder) : s.Provider.icon(info);
    const int index = IndexOf(icon.isNull() ? s.Provider.icon(QFileIconProvider::File) : icon);
    s.ByKind.insert(kind, index);
    return index;
}

int TFileIcons::OpenFolderIconIndex() {
    TIconStore& s = Store();
    const QString kind = QStringLiteral("/open");
    const auto known = s.ByKind.constFind(kind);
    if (known != s.ByKind.constEnd()) return *known;
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    const int index = IndexOf(icon.isNull() ? s.Provider.icon(QFileIconProvider::Folder) : icon);
    s.ByKind.insert(kind, index);
    return index;
}

int TFileIcons::Count() const { return static_cast<int>(Store().Icons.size()); }

QIcon FileIconAt(int Index) {
    const TIconStore& s = Store();
    return Index >= 0 && Index < s.Icons.size() ? s.Icons[Index] : QIcon();
}

}  // namespace plat
