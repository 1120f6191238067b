/*
 * Turns a registry-style key into the path of an ini file and reads and writes its values through
 * one QSettings object, held for the lifetime of the instance. Reads and writes address a value
 * through KeyOf, so they agree on its place in the file. Integers are stored as decimal text and
 * checked again when read, so a damaged or foreign entry yields the caller's default. Both write
 * methods end in Write, which stores at once and throws on failure.
 */
#include "platform/ui/registryinifile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>
#include <limits>

namespace plat {

namespace {

// "Software\Org\App" -> "Org/App": the key below "Software", with '/' between its parts.
std::string RelativePathOfKey(const std::string& Key) {
    std::string path;
    size_t start = 0;
    bool first = true;
    // The last part ends at Key.size(), which puts start one past it and ends the loop. An empty
    // key makes one pass with an empty part.
    while (start <= Key.size()) {
        size_t end = Key.find('\\', start);
        if (end == std::string::npos) end = Key.size();
        std::string part = Key.substr(start, end - start);
        // Only a leading "Software" is dropped: "Software\Software\App" gives "Software/App".
        // Empty, "." and ".." parts are left out, not resolved: "Org\..\App" gives "Org/App".
        const bool skip = part.empty() || part == "." || part == ".." || (first && SameText(part, "Software"));
        first = false;
        if (!skip) {
            for (char& c : part)
                if (c == '/') c = '_';  // a part never leaves its folder
            if (!path.empty()) path += '/';
            path += part;
        }
        start = end + 1;
    }
    // A key with no usable part, such as "Software" alone, still needs a file name.
    return path.empty() ? "settings" : path;
}

// Accepts an optional sign and decimal digits, with blanks around them trimmed. "12a" and a lone
// "-" fail the digit checks; "2147483648" passes them and fails the range check after the 64-bit
// conversion. Value is written only on success.
bool ParseDecimal(const std::string& Text, int32_t& Value) {
    const std::string t = Trim(Text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return false;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    int64_t v;
    if (!TryStrToInt64(t, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    Value = static_cast<int32_t>(v);
    return true;
}

// QSettings takes the '/' as the border between group and key, so Section becomes the ini file's
// section.
QString KeyOf(const std::string& Section, const std::string& Ident) {
    return QString::fromStdString(Section) + u'/' + QString::fromStdString(Ident);
}

}  // namespace

// Keeps QSettings out of the header, which then needs no Qt include.
struct TRegistryIniFile::TStore {
    explicit TStore(const QString& Path) : Settings(Path, QSettings::IniFormat) {}
    QSettings Settings;
};

TRegistryIniFile::TRegistryIniFile(const std::string& Key) {
    // Read from the environment on every opening, so that a changed XDG_CONFIG_HOME is followed.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    const QString path = base + u'/' + QString::fromStdString(RelativePathOfKey(Key)) + QStringLiteral(".ini");
    FFileName = path.toStdString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    FStore = std::make_unique<TStore>(path);
}

// Defined here because the unique_ptr can delete TStore only where that type is complete.
TRegistryIniFile::~TRegistryIniFile() = default;

int32_t TRegistryIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
    const QVariant v = FStore->Settings.value(KeyOf(Section, Ident));
    int32_t value;
    // value has no initial content; it is read only after ParseDecimal has returned true and set
    // it.
    if (!v.isValid() || !ParseDecimal(v.toString().toStdString(), value)) return Default;
    return value;
}

std::string TRegistryIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                         const std::string& Default) {
    const QVariant v = FStore->Settings.value(KeyOf(Section, Ident));
    return v.isValid() ? v.toString().toStdString() : Default;
}

bool TRegistryIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    return FStore->Settings.contains(KeyOf(Section, Ident));
}

void TRegistryIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    Write(Section, Ident, IntToStr(Value));
}

void TRegistryIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
    Write(Section, Ident, Value);
}

void TRegistryIniFile::Write(const std::string& Section, const std::string& Ident, const std::string& Text) {
    QSettings& s = FStore->Settings;
    s.setValue(KeyOf(Section, Ident), QString::fromStdString(Text));
    // setValue alone changes only the memory; sync writes the file, so the status has to be looked
    // at after it.
    s.sync();
    if (s.status() != QSettings::NoError || !s.isWritable())
        throw EIniFileException("Cannot write the settings file \"" + FFileName + "\"");
}

}  // namespace plat
