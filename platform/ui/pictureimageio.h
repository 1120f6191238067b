// Qt's image readers read every file format registered with the picture (TPicture) through a
// plug-in linked into this layer: dialogs and controls that show pictures with Qt's own classes
// read the files the program's picture classes read. The platform's bitmap ("BMP") stays Qt's.
#pragma once

namespace plat {

// Makes sure the plug-in is linked and known to Qt (the application object calls it).
void InstallPictureImageReader();

}  // namespace plat
