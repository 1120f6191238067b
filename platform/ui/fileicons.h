// The desktop's icons for files and folders, gathered in one list so that a path's icon is an
// index into it (the same index for paths with the same icon). Main thread only.
#pragma once

#include <string>

namespace plat {

class TFileIcons {
public:
    static TFileIcons& Instance();

    // The icon of the path: the folder icon for folders (links to folders included), else the
    // icon of the file's type by its name. Fetched once per kind and kept.
    int IconIndex(const std::string& Path);
    // The icon of an open folder (a selected folder node).
    int OpenFolderIconIndex();
    int Count() const;

private:
    TFileIcons() = default;
};

}  // namespace plat
