// Per-user settings in the form of a registry key read as an ini file: the key
// "Software\Org\App" is the file $XDG_CONFIG_HOME/Org/App.ini (~/.config when the variable is
// unset), its subkeys are the sections. Every write reaches the disk before it returns; the file
// is replaced as a whole (a temporary file renamed over it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/rtl/sysutils.h"

namespace plat {

// A setting could not be stored.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TRegistryIniFile : public TObject {
public:
    // Opening makes the key's folder when it is missing (a failure there shows at the first write).
    explicit TRegistryIniFile(const std::string& Key);
    ~TRegistryIniFile() override;

    const std::string& FileName() const { return FFileName; }

    // A missing value, or a text that is not a decimal 32-bit number, gives Default.
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default);
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);
    // EIniFileException when the file cannot be written.
    void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
    bool ValueExists(const std::string& Section, const std::string& Ident);

private:
    void Write(const std::string& Section, const std::string& Ident, const std::string& Text);
    struct TStore;
    std::unique_ptr<TStore> FStore;
    std::string FFileName;
};

}  // namespace plat
