// DIN-code and 2D-laser items: plain text lines instead of geometry. A DIN block
// becomes one text operation that the post-processor copies into the part
// program; a 2D-laser item only shows its name (the laser module reads its
// lines through its visitor).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/classes.h"
#include "items/typebase.h"
#include "items/typedisp.h"

namespace kv {

class TExpInteger;

class TItemAbstractText : public TItemBase {
    KV_PERSISTENT_CLASS(TItemAbstractText)
public:
    explicit TItemAbstractText(TBaseObject* parent = nullptr) : TItemBase(parent) {}
    TStringList Lines;

    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
};

class TItemDIN : public TItemAbstractText {
    KV_ITEM_CLASS(TItemDIN)
public:
    explicit TItemDIN(TBaseObject* parent = nullptr);
    ~TItemDIN() override;
    static int32_t ClassItemId() { return 23; }

    TExpInteger* Tooltype() const { return tooltype_; }  // 0: no tool change

    void AcceptItemVisitor(IVisitor* visitor) override;
    // Into the NC generator: one text record unless the block is empty and asks
    // for no tool. A line that would end or break the part program around the
    // block is refused with an EItemError naming it.
    void Draw(const TDrawTarget& target) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpInteger* tooltype_;
};

class TItem2DLaser : public TItemAbstractText {
    KV_ITEM_CLASS(TItem2DLaser)
public:
    explicit TItem2DLaser(TBaseObject* parent = nullptr);
    static int32_t ClassItemId() { return 31; }

    std::string GetInfoPriority() override { return std::string(); }
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;

protected:
    void DoGetVersionStore(int32_t& version) override;
};

// The priority label of a DIN block: its priority, ":" and its info text.
class TDispDINPrior : public TDispPriority {
    KV_PERSISTENT_CLASS(TDispDINPrior)
public:
    using TDispPriority::TDispPriority;
    std::string GetValue() override;
};

// Whether a DIN line would end or break the part program it is copied into:
// the end and return functions M2, M17, M30 (any leading zeros, also as M=...)
// and RET, or a line that starts with "%" or ";$PATH". Comments and quoted
// texts are not looked into; subprogram and cycle calls pass.
bool DinLineEndsProgram(const std::string& line);

class IItemDINVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{6E3A2619-0850-4BED-AA56-EACBB139F8D9}";
    virtual void Visit(TItemDIN* item) = 0;
};
class IItem2DLaserVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{F27443C4-9E51-4272-9B6F-4D7006DA5565}";
    virtual void Visit(TItem2DLaser* item) = 0;
};

// Registers the DIN block (23) and the 2D-laser item (31).
void RegisterTypeDINClasses();

}  // namespace kv
