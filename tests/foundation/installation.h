// An installation of a code page of its own for a test (a Czech installation
// writes and reads its files in Windows-1250), the one before back after it.
#pragma once

#include "foundation/codepage.h"

namespace kv::test {

class TInstallationScope {
public:
    explicit TInstallationScope(TCodePage page) : before_(InstallationCodePage()) { SetInstallationCodePage(page); }
    ~TInstallationScope() { SetInstallationCodePage(before_); }
    TInstallationScope(const TInstallationScope&) = delete;
    TInstallationScope& operator=(const TInstallationScope&) = delete;

private:
    TCodePage before_;
};

}  // namespace kv::test
