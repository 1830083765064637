// The MMC's settings as the MMC itself reads them: a base file and the
// ADD_ON, OEM and USER overlays beside its folder, the last file that has a
// key winning; writes go to the USER layer.
#pragma once

#include <memory>
#include <string>

#include "foundation/fastini.h"

namespace kv {

class TMMCInifile : public TMemIniFile {
public:
    // A name without folder or with a relative one is taken inside mmcPath.
    TMMCInifile(const std::string& fileName, const std::string& mmcPath);
    ~TMMCInifile() override;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    void ReadSection(std::string_view section, TStringList& keys) override;
    void ReadSections(TStringList& sections) override;
    void ReadSectionValues(std::string_view section, TStringList& lines) override;
    void UpdateFile() override;

private:
    std::unique_ptr<TMemIniFile> layers_[3];
};

}  // namespace kv
