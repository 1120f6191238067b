// The desktop's icons for files and folders, gathered in one list so that a path's icon is an
// index into it (the same index for paths with the same icon). Main thread only.
#pragma once

#include <string>

namespace plat {

class TFileIcons {
public:
    static TFileIcons& Instance();

    // The icon of the path: the folder icon for folders (links to folders included), else the
    // icon of the file's type by its name, from the desktop's icon theme (the style's generic
    // icons where the theme has none). Fetched once per kind and kept. One index serves both
    // sizes: Large asks for the icon to be drawn large, and the icon is one with a large picture.
    int IconIndex(const std::string& Path, bool Large = false);
    // The sides in pixels of the small and the large icons.
    static int SmallSide();
    static int LargeSide();
    // The side of the picture the icon has for the small or the large size (0 for an index
    // outside the list): less than asked when it has no picture that large.
    int ImageSide(int Index, bool Large) const;
    // The icon of an open folder (a selected folder node).
    int OpenFolderIconIndex();
    int Count() const;

private:
    TFileIcons() = default;
};

}  // namespace plat
