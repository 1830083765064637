// Consoles, cups and the console file.
#include "items/uconsolecups.h"

#include <algorithm>
#include <cmath>

#include "foundation/classes.h"
#include "foundation/dxfdatei.h"
#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "foundation/konturen.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"

namespace kv {

namespace {

// Unset value of a console's own X range in the file.
constexpr Extended kRangeUnset = 99999;
// Table range when the file gives none.
constexpr Extended kTableRangeDefault = 100000;
// Most tables, consoles per table and cups per console a file may ask for;
// more is a damaged file, not a machine.
constexpr int32_t kMaxCount = 1000;

// Marked noreturn so that callers such as GetConsolePos can test a precondition and then
// dereference, with no return path for the failed case.
[[noreturn]] void Fail(const char* file, int line, const char* text) { RaiseAssertion(file, line, text); }

// Orders as the integer part of (a - b) * 1000: below 0.001 apart counts as equal.
bool LessMilli(Extended a, Extended b) { return std::trunc((a - b) * 1000) < 0; }

// Falls back to an empty contour when the section holds no picture, so callers get a non-null
// result. GetMinMax runs here because Load reads Min and Max straight from what is returned.
std::unique_ptr<TKontur> Picture(TCustomIniFile& ini, const std::string& section) {
    std::unique_ptr<TKontur> k = dxfdatei::LoadIniImage(ini, section);
    if (!k) k = std::make_unique<TKontur>();
    k->GetMinMax();
    return k;
}

// A cup owns its contour through a unique_ptr, so one picture can't be shared between cups and
// each needs its own copy.
std::unique_ptr<TKontur> CopyOf(TKontur& k) {
    auto c = std::make_unique<TKontur>();
    c->Assign(&k);
    return c;
}

}  // namespace

// --- TCupDef -----------------------------------------------------------------------

TCupDef::TCupDef(Extended sizeX, Extended sizeY)
    : XPlus(sizeX / 2), YPlus(sizeY / 2), XMinus(sizeX / 2), YMinus(sizeY / 2) {}

// --- TCup --------------------------------------------------------------------------

TCup::TCup(TConsole* console, Extended defaultPosition)
    : Position(defaultPosition), DefaultPosition(defaultPosition), console_(console),
      kontur_(std::make_unique<TKontur>()) {
    // The limits are copied from the console once, so MinCupPos and MaxCupPos must be set before a
    // cup is made. A later change of the console's range reaches them only through DistributeCups.
    if (console) {
        LowerLimit = console->MinCupPos;
        UpperLimit = console->MaxCupPos;
    }
}

// AssignCup(nullptr) has to take the entry out of positions_, otherwise this loop would not end.
// For the same reason it reads back() afresh each time instead of iterating over a list that
// shrinks under it.
TCup::~TCup() {
    while (!positions_.empty()) positions_.back()->AssignCup(nullptr);
}

// Takes ownership of the contour. When handed the pointer it already holds, it releases the
// argument, because otherwise the parameter's destructor would delete the contour that kontur_
// still owns.
void TCup::SetKontur(std::unique_ptr<TKontur> k) {
    if (k.get() == kontur_.get()) {
        (void)k.release();
        return;
    }
    kontur_ = std::move(k);
}

TCupPosObj* TCup::GetPosObj(int i) const {
    if (i < 0 || i >= GetPosCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return positions_[static_cast<size_t>(i)];
}

// index_ is kept up to date by the console's Reindex and means nothing without a console, hence -1
// for an orphan.
int TCup::GetIndex() const { return console_ ? index_ : -1; }

Extended TCup::GetConsolePos() const {
    if (!console_) Fail(__FILE__, __LINE__, "Orphaned cup (without console)!");
    return console_->Position;
}

// The highest place this cup can take without coming too close to the next one. With the next cup
// at 500 and MinCupDist 150 the result is 350; the last cup is held only by MaxCupPos. This relies
// on cups being in ascending order of Position, as SortCups leaves them.
Extended TCup::GetUpperLimit() const {
    if (!console_) Fail(__FILE__, __LINE__, "Orphaned cup (without console)!");
    if (index_ >= console_->Count() - 1) return console_->MaxCupPos;
    return console_->GetCup(index_ + 1)->Position - console_->MinCupDist;
}

// Mirror of GetUpperLimit: with the previous cup at 200 and MinCupDist 150 the result is 350, and
// the first cup may go down to MinCupPos.
Extended TCup::GetLowerLimit() const {
    if (!console_) Fail(__FILE__, __LINE__, "Orphaned cup (without console)!");
    if (index_ <= 0) return console_->MinCupPos;
    return console_->GetCup(index_ - 1)->Position + console_->MinCupDist;
}

// The tightest of three limits: the cup's own UpperLimit, the high end of every position assigned
// to it, and the neighbour's limit. The result can lie below GetLowerBound when the assigned
// positions have no common range, so compare the two before using them as an interval.
Extended TCup::GetUpperBound() const {
    Extended r = UpperLimit;
    for (const TCupPosObj* p : positions_) r = std::min(r, p->GetYHigh());
    return std::min(r, GetUpperLimit());
}

Extended TCup::GetLowerBound() const {
    Extended r = LowerLimit;
    for (const TCupPosObj* p : positions_) r = std::max(r, p->GetYLow());
    return std::max(r, GetLowerLimit());
}

// An assigned position can only raise the state, since the highest value wins. A result of 0
// therefore means that neither the cup nor any of its positions is placed, which is what
// SetOrphanPositions looks for.
int TCup::GetState() const {
    int s = State;
    for (const TCupPosObj* p : positions_) s = std::max<int>(s, p->State);
    return s;
}

// --- TConsole ----------------------------------------------------------------------

TConsole::TConsole(TConsoleConfig* config, int cupCount, double minCupPos, double maxCupPos, double minCupDist)
    : MaxCupPos(maxCupPos), MinCupDist(minCupDist), MinCupPos(minCupPos), config_(config),
      configuredCups_(std::max(cupCount, 0)), kontur_(std::make_unique<TKontur>()) {
    // Done in the body because RestoreCups and the cup constructor read the range, the distance
    // and the configured count, which must all be initialised by then.
    RestoreCups();
}

// The cups go first, while the console they point back to is still whole; their destructors detach
// their own positions. After that the positions assigned to the console itself are released in the
// same way.
TConsole::~TConsole() {
    cups_.clear();
    while (!positions_.empty()) positions_.back()->AssignConsole(nullptr);
}

TCup* TConsole::GetCup(int i) const {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return cups_[static_cast<size_t>(i)].get();
}

// Set by the configuration's Reindex. The -1 for a console without a configuration is also what
// keeps Prev and Next from dereferencing a null config_.
int TConsole::GetIndex() const { return config_ ? index_ : -1; }

TCupPosObj* TConsole::GetPosObj(int i) const {
    if (i < 0 || i >= GetPosCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return positions_[static_cast<size_t>(i)];
}

void TConsole::SetKontur(std::unique_ptr<TKontur> k) {
    if (k.get() == kontur_.get()) {
        (void)k.release();
        return;
    }
    kontur_ = std::move(k);
}

const TConsole* TConsole::Prev() const {
    const int i = GetIndex();
    return i > 0 ? config_->GetConsole(i - 1) : nullptr;
}

const TConsole* TConsole::Next() const {
    const int i = GetIndex();
    return i >= 0 && i < config_->Count() - 1 ? config_->GetConsole(i + 1) : nullptr;
}

// Needs a configuration and a valid table number, as table numbers count from 1. The limit methods
// that call this share that precondition.
Extended TConsole::TableMinConsoleDist() const { return config_->Table(Table).MinConsoleDist; }

// Clamps to the console's own range MinPos to MaxPos; neighbours and work limits are not
// considered here. Should the range be reversed, MaxPos wins because it is applied last.
void TConsole::SetPosition(Extended x) { Position = std::min<Extended>(std::max<Extended>(x, MinPos), MaxPos); }

// Combines the table's range with the work limit and leaves out the console's own MinPos, which
// GetLowerLimit and SetPosition apply themselves.
Extended TConsole::GetMinPos() const {
    return std::max(config_->Table(Table).MinConsolePos, LowerWorkLimit);
}

Extended TConsole::GetMaxPos() const {
    return std::min(config_->Table(Table).MaxConsolePos, UpperWorkLimit);
}

// A console whose range is a single point can't move, so its neighbours are ignored. Otherwise it
// must clear the previous console: with that one at 1000 and its MaxX 80, a table distance of 10
// and an own MinX of 70, the limit is 1160. MinX and MaxX are extents to either side of Position,
// not coordinates.
Extended TConsole::GetLowerLimit() const {
    if (MinPos == MaxPos) return MinPos;
    const TConsole* p = Prev();
    const Extended r = p ? MinX + p->MaxX + p->Position + TableMinConsoleDist() : GetMinPos();
    return std::max<Extended>(r, MinPos);
}

// Mirror of GetLowerLimit: with the next console at 2000 and its MinX 70, a distance of 10 and an
// own MaxX of 80, the limit is 1840.
Extended TConsole::GetUpperLimit() const {
    if (MinPos == MaxPos) return MaxPos;
    const TConsole* n = Next();
    const Extended r = n ? n->Position - n->MinX - TableMinConsoleDist() - MaxX : GetMaxPos();
    return std::min<Extended>(r, MaxPos);
}

Extended TConsole::GetLowerBound() const { return std::max(GetLowerLimit(), LowerWorkLimit); }

Extended TConsole::GetUpperBound() const { return std::min(GetUpperLimit(), UpperWorkLimit); }

// Narrows the free range further by the lowest X that each assigned position allows. As with the
// cup bounds, the result may exceed GetPosUpperBound when the positions don't fit together.
Extended TConsole::GetPosLowerBound() const {
    Extended r = GetLowerBound();
    for (const TCupPosObj* p : positions_) r = std::max(r, p->GetXLow());
    return r;
}

Extended TConsole::GetPosUpperBound() const {
    Extended r = GetUpperBound();
    for (const TCupPosObj* p : positions_) r = std::min(r, p->GetXHigh());
    return r;
}

// Without positions the current Position is returned, which also avoids a division by zero.
Extended TConsole::GetMeanPosition() const {
    if (positions_.empty()) return Position;
    Extended s = 0;
    for (const TCupPosObj* p : positions_) s += p->X;
    return s / static_cast<Extended>(positions_.size());
}

// Distance between the two reference positions, not the free gap between the outlines. The first
// console has no predecessor and yields 0.
Extended TConsole::GetMinDistToPrev() const {
    const TConsole* p = Prev();
    if (!p) return 0;
    return MinX + TableMinConsoleDist() + p->MaxX;
}

// Assigned positions make the console count as at least 1 and then replace Fixed as the starting
// value; cups can raise the result further but not lower it.
int TConsole::GetState() const {
    int s = positions_.empty() ? Fixed : 1;
    for (const auto& c : cups_) s = std::max(s, c->GetState());
    return s;
}

// Clears only the cups' own State. Positions stay assigned and still count in TCup::GetState, so a
// cup may report a state above 0 afterwards.
void TConsole::ResetCups() {
    for (auto& c : cups_) {
        c->State = 0;
        c->ResetPosition();
    }
    Fixed = 0;
}

// Mode 1 packs the cups from the low end, mode 2 against the high end, and any other mode leaves
// them where ResetPosition put them. For three cups, a range of 0 to 1000 and a distance of 100,
// mode 1 gives 0, 100, 200 and mode 2 gives 800, 900, 1000. Both keep the ascending order that the
// neighbour limits need.
void TConsole::DistributeCups(int mode) {
    ResetCups();
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        TCup* c = cups_[static_cast<size_t>(i)].get();
        c->LowerLimit = MinCupPos;
        c->UpperLimit = MaxCupPos;
        if (mode == 1) c->Position = MinCupPos + i * MinCupDist;
        else if (mode == 2) c->Position = MaxCupPos - (n - 1 - i) * MinCupDist;
    }
}

// Gives every cup that is still in state 0 a place, working from the outside in. Cups must be in
// ascending order and the placed ones must already have their final Position, since the gaps are
// measured from them.
void TConsole::SetOrphanPositions() {
    const int n = Count();
    auto cup = [this](int i) { return cups_[static_cast<size_t>(i)].get(); };
    // Unplaced cups at the ends are packed against the ends of the cup range.
    int a = 0;
    for (; a < n && cup(a)->GetState() == 0; ++a) {
        cup(a)->Position = MinCupPos + a * MinCupDist;
        // Marking the cup as placed stops the next loop from moving it again. If no cup was placed
        // beforehand, this loop packs all of them at the low end and the one from the high end
        // stops at once.
        cup(a)->State = 1;
    }
    for (int b = n - 1, k = 0; b >= 0 && cup(b)->GetState() == 0; --b, ++k) {
        cup(b)->Position = MaxCupPos - k * MinCupDist;
        cup(b)->State = 1;
    }
    // Runs between placed cups are centred in their gap at the least distance.
    for (int j = 0; j < n;) {
        if (cup(j)->GetState() != 0) {
            ++j;
            continue;
        }
        // The two loops above leave the first and last cup with a state other than 0, so a run has
        // a placed cup on both sides. The checks guard the reads of cup(j - 1) and cup(k) below.
        if (j == 0) Fail(__FILE__, __LINE__, "SetOrphanPositions - First position not consolidated yet!");
        int k = j;
        while (k < n && cup(k)->GetState() == 0) ++k;
        if (k >= n) Fail(__FILE__, __LINE__, "SetOrphanPositions - Last position not consolidated yet!");
        const Extended lo = cup(j - 1)->Position, hi = cup(k)->Position;
        // Midpoint of the gap less half the length of the run. With placed cups at 100 and 700,
        // three cups between them and a distance of 100, this is 400 - 100 = 300, so the cups land
        // on 300, 400 and 500.
        const Extended start = (hi - lo) / 2 + lo - static_cast<Extended>(k - j - 1) / 2 * MinCupDist;
        for (int q = j; q < k; ++q) {
            cup(q)->Position = start + (q - j) * MinCupDist;
            cup(q)->State = 1;
        }
        j = k;
    }
}

// Must follow every change to the order or number of cups, because the neighbour limits find the
// adjacent cups through index_.
void TConsole::Reindex() {
    for (size_t i = 0; i < cups_.size(); ++i) cups_[i]->index_ = static_cast<int>(i);
}

// Only the owning pointers move, so TCup pointers held elsewhere stay valid. The stable sort lets
// cups that compare equal keep their earlier order.
void TConsole::SortCups() {
    std::stable_sort(cups_.begin(), cups_.end(),
                     [](const auto& a, const auto& b) { return LessMilli(a->Position, b->Position); });
    Reindex();
}

// Descending order swaps the arguments rather than negating the result; negation would make equal
// elements compare as less, which std::stable_sort does not allow.
void TConsole::SortPositions(bool descending) {
    std::stable_sort(positions_.begin(), positions_.end(), [descending](const TCupPosObj* a, const TCupPosObj* b) {
        return descending ? LessMilli(b->Y, a->Y) : LessMilli(a->Y, b->Y);
    });
}

// The cup is appended whatever y is, so call SortCups before relying on neighbour limits if y is
// not the highest. configuredCups_ stays as it was, so RestoreCups removes added cups again.
TCup* TConsole::AddCup(Extended y) {
    cups_.push_back(std::make_unique<TCup>(this, y));
    Reindex();
    return cups_.back().get();
}

// Keeps configuredCups_, from which RestoreCups can rebuild the set.
void TConsole::DropCups() { cups_.clear(); }

// Destroys the present cups, so pointers to them become invalid, and makes the configured number
// anew, packed against the high end: three cups with MaxCupPos 1000 and distance 100 start at 800,
// 900 and 1000. The new cups have empty contours until SetKontur is called.
void TConsole::RestoreCups() {
    cups_.clear();
    for (int i = 0; i < configuredCups_; ++i) cups_.push_back(std::make_unique<TCup>(this, MaxCupPos - (configuredCups_ - 1 - i) * MinCupDist));
    Reindex();
}

// --- TConsoleConfig ----------------------------------------------------------------

TConsoleConfig::TConsoleConfig() { Reset(); }

TConsoleConfig::~TConsoleConfig() = default;

// Leaves two zero entries in each margin list, so that indexes 0 and 1 can be read even when no
// configuration was loaded.
void TConsoleConfig::Reset() {
    consoles_.clear();
    cupDef_.reset();
    marginDef_.reset();
    tables_.clear();
    StaticCups = false;
    NewOptimizer = false;
    TableOrigin = TVektor{};
    Precision = 0;
    xValues_.assign(2, 0);
    yMargins_.assign(2, 0);
}

TConsole* TConsoleConfig::GetConsole(int i) const {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return consoles_[static_cast<size_t>(i)].get();
}

TCup* TConsoleConfig::GetCup(int console, int cup) const { return GetConsole(console)->GetCup(cup); }

int TConsoleConfig::GetCupCount(int console) const { return GetConsole(console)->Count(); }

// The sign is tested before the cast, since a negative count would turn into a huge size_t.
void TConsoleConfig::SetTableCount(int n) {
    if (n < 0) throw ERangeError(kRangeCheckError);
    tables_.resize(static_cast<size_t>(n));
}

// Table numbers count from 1, matching the section names Table1, Table2 and so on, while the
// vector counts from 0. The reference holds only until the tables are resized or reset.
const TConsoleTable& TConsoleConfig::Table(int n) const {
    RangeCheck(n, 1, TableCount());
    return tables_[static_cast<size_t>(n - 1)];
}

TConsoleTable TConsoleConfig::GetTable(int n) const { return Table(n); }

// Index 0 is the left margin, 1 the right one, and from 2 on come the values of the keys Min2,
// Min3 and so on, up to the number of consoles.
Extended TConsoleConfig::GetXMargin(int i) const {
    RangeCheck(i, 0, static_cast<int64_t>(xValues_.size()) - 1);
    return xValues_[static_cast<size_t>(i)];
}

Extended TConsoleConfig::GetYMargin(int i) const {
    RangeCheck(i, 0, static_cast<int64_t>(yMargins_.size()) - 1);
    return yMargins_[static_cast<size_t>(i)];
}

void TConsoleConfig::Reindex() {
    for (size_t i = 0; i < consoles_.size(); ++i) consoles_[i]->index_ = static_cast<int>(i);
}

// With no current machine the definition is null; no reference edge can then be resolved and file
// values are taken as table coordinates unchanged.
void TConsoleConfig::Load(const std::string& fileName) {
    TMachine* m = CurrentMachine();
    Load(fileName, m ? m->Def() : nullptr);
}

namespace {

// How file values of a table or console map to table coordinates.
struct TEdgeFrame {
    // The defaults form the identity mapping: offset 0 and factor 1, so an invalid frame can be
    // used in the same formulas as a valid one.
    bool valid = false;
    TEdgeRec edge;
    TVektor o;
    Extended fx = 1, fy = 1;
};

// Edge numbers count from 1; any other number, or no machine, gives the identity frame. A value v
// maps to o + f * v: with the edge at 3000 relative to the origin and EdgeX 2, a file value of 200
// becomes 2800.
TEdgeFrame EdgeFrame(const TMaschDef* machine, int32_t number, const TVektor& origin) {
    TEdgeFrame f;
    if (!machine || number < 1 || number > machine->EdgeCount()) return f;
    f.valid = true;
    f.edge = machine->GetEdge(number);
    f.o = SubVektor(f.edge.Pos, origin);
    f.fx = f.edge.EdgeX == 2 ? -1 : 1;
    f.fy = f.edge.EdgeY == 2 ? -1 : 1;
    return f;
}

// The bounds are checked before the count sizes a container or drives a loop, and the exception
// names file, section and key so the entry can be found.
int32_t ReadCount(TCustomIniFile& ini, const std::string& section, const char* key, int32_t def) {
    const int32_t n = ini.ReadInteger(section, key, def);
    if (n < 0 || n > kMaxCount)
        throw EConsoleConfigError(ini.FileName() + ": [" + section + "] " + key + "=" + std::to_string(n) +
                                  " is not a usable count (0 to " + std::to_string(kMaxCount) + ")");
    return n;
}

}  // namespace

void TConsoleConfig::Load(const std::string& fileName, const TMaschDef* machine) {
    // Everything an earlier load set goes, so a machine change leaves nothing stale.
    Reset();
    // A private image read once: the file is read key by key, and nothing else edits it meanwhile.
    TMemIniFile ini(DefaultExtension(fileName, "INI"));
    NewOptimizer = ini.ReadBool("Global", "NewOptimizer", false);
    // Without this flag the configuration stays as empty as Reset left it, and the rest of the
    // file is not read.
    if (!NewOptimizer) return;
    try {
        StaticCups = ini.ReadBool("Global", "StaticCups", false);
        TableOrigin = TVektor{};
        SetTableCount(ReadCount(ini, "Global", "TableCount", 0));
        for (int n = 1; n <= TableCount(); ++n) {
            const std::string ts = "Table" + std::to_string(n);
            int32_t refEdge = ini.ReadInteger(ts, "RefEdge", 0);
            TEdgeFrame tf = EdgeFrame(machine, refEdge, TableOrigin);
            // Consoles inherit refEdge as their default, so an edge that can't be resolved is
            // cleared here for them too.
            if (!tf.valid) refEdge = 0;
            // The reference edge of the first table becomes the origin for all later frames. Its
            // own frame was computed before that, against a zero origin, so its offset must be set
            // to zero by hand.
            if (n == 1 && tf.valid) {
                TableOrigin = tf.edge.Pos;
                tf.o = TVektor{};
            }
            TConsoleTable& t = tables_[static_cast<size_t>(n - 1)];
            t.Edge = tf.valid ? TVektor{tf.o.x, tf.edge.Pos.y, tf.o.z} : TVektor{0, TableOrigin.y, 0};
            t.EdgeX = tf.valid ? tf.edge.EdgeX : 0;
            t.EdgeY = tf.valid ? tf.edge.EdgeY : 0;
            // The default is mapped backwards so that the formula yields the plain table range in
            // any frame: with offset 3000 and factor -1 it is 103000, and 3000 - 103000 gives
            // -100000.
            t.MinConsolePos = tf.o.x + tf.fx * ini.ReadFloat(ts, "MinConsolePos", (-kTableRangeDefault - tf.o.x) / tf.fx);
            t.MaxConsolePos = tf.o.x + tf.fx * ini.ReadFloat(ts, "MaxConsolePos", (kTableRangeDefault - tf.o.x) / tf.fx);
            // A mirrored edge turns the smaller file value into the larger coordinate.
            if (t.MinConsolePos > t.MaxConsolePos) std::swap(t.MinConsolePos, t.MaxConsolePos);
            t.MinConsoleDist = ini.ReadFloat(ts, "MinConsoleDist", 0);

            const std::string defConType = ini.ReadString(ts, "DefConType", "0");
            const int32_t defCupCount = ReadCount(ini, ts, "DefCupCount", 0);
            const std::string defCupType = ini.ReadString(ts, "DefCupType", "0");
            const Extended defMinCupPos = ini.ReadFloat(ts, "DefMinCupPos", 0);
            const Extended defMaxCupPos = ini.ReadFloat(ts, "DefMaxCupPos", 9999);
            const Extended defMinCupDist = ini.ReadFloat(ts, "DefMinCupDist", 1);
            const int32_t count = ReadCount(ini, ts, "Count", 0);
            for (int i = 1; i <= count; ++i) {
                const std::string cs = ini.ReadString(ts, std::to_string(i), "");
                // A number without an entry is skipped, so there may be fewer consoles than Count
                // says.
                if (cs.empty()) continue;
                const TEdgeFrame cf = EdgeFrame(machine, ini.ReadInteger(cs, "RefEdge", refEdge), TableOrigin);
                const int32_t cupCount = ReadCount(ini, cs, "CupCount", defCupCount);
                // Cup positions take only the direction of the edge, not its offset. With factor
                // -1 the values 100 and 1200 become -100 and -1200, and the swap below restores
                // the order to -1200 up to -100.
                double minCup = static_cast<double>(cf.fy * ini.ReadFloat(cs, "MinCupPos", defMinCupPos));
                double maxCup = static_cast<double>(cf.fy * ini.ReadFloat(cs, "MaxCupPos", defMaxCupPos));
                if (minCup > maxCup) std::swap(minCup, maxCup);
                const double minCupDist = static_cast<double>(ini.ReadFloat(cs, "MinCupDist", defMinCupDist));
                const std::string cupType = ini.ReadString(cs, "CupType", defCupType);
                const std::string typ = ini.ReadString(cs, "Typ", defConType);

                // The constructor creates the cups at once, so range, distance and count must be
                // final, mirrored and sorted before this point.
                auto c = std::make_unique<TConsole>(this, cupCount, minCup, maxCup, minCupDist);
                c->Table = n;
                c->MinPos = static_cast<double>(t.MinConsolePos);
                c->MaxPos = static_cast<double>(t.MaxConsolePos);
                const Extended rMin = ini.ReadFloat(cs, "RangeXMin", kRangeUnset);
                const Extended rMax = ini.ReadFloat(cs, "RangeXMax", kRangeUnset);
                // On a mirrored edge the file's minimum is the upper limit: with the edge at 3000
                // a RangeXMin of 100 sets MaxPos to 2900. A side left unset keeps the table's
                // limit.
                if (rMin != kRangeUnset) (cf.fx < 0 ? c->MaxPos : c->MinPos) = static_cast<double>(cf.o.x + cf.fx * rMin);
                if (rMax != kRangeUnset) (cf.fx < 0 ? c->MinPos : c->MaxPos) = static_cast<double>(cf.o.x + cf.fx * rMax);
                c->DefPosX = static_cast<double>(cf.o.x + cf.fx * ini.ReadFloat(cs, "DefPosX", 0));
                c->DefPosX = std::min(std::max(c->DefPosX, c->MinPos), c->MaxPos);

                std::unique_ptr<TKontur> outline = Picture(ini, typ);
                // MinX is the extent to the left as a positive number, hence the sign change: a
                // picture from -60 to 80 gives MinX 60 and MaxX 80. The type's section overrides
                // the picture, and the console's section, read last, overrides both.
                c->MinX = static_cast<double>(ini.ReadFloat(typ, "MinX", -outline->Min.x));
                c->MaxX = static_cast<double>(ini.ReadFloat(typ, "MaxX", outline->Max.x));
                c->MinX = static_cast<double>(ini.ReadFloat(cs, "MinX", c->MinX));
                c->MaxX = static_cast<double>(ini.ReadFloat(cs, "MaxX", c->MaxX));
                c->SetDispOffsetX(ini.ReadFloat(cs, "DispOffsetX", 0));
                // Moved only after the extents have been taken, because those are measured from
                // the console's own zero and not from the table origin.
                outline->MoveDelta(TableOrigin);
                c->SetKontur(std::move(outline));

                // One cup picture per console, copied to each of its cups.
                std::unique_ptr<TKontur> cupOutline =
                    StaticCups ? Picture(ini, "Sauger" + cupType) : std::make_unique<TKontur>();
                // The first console that has cups supplies the cup size for the whole
                // configuration; different cup types on later consoles don't change it.
                if (!cupDef_ && cupCount > 0) {
                    cupDef_ = std::make_unique<TCupDef>();
                    cupDef_->XPlus = cupOutline->Max.x;
                    cupDef_->YPlus = cupOutline->Max.y;
                    cupDef_->XMinus = -cupOutline->Min.x;
                    cupDef_->YMinus = -cupOutline->Min.y;
                }
                cupOutline->MoveDelta(TableOrigin);
                for (int k = 0; k < c->Count(); ++k) c->GetCup(k)->SetKontur(CopyOf(*cupOutline));
                consoles_.push_back(std::move(c));
            }
        }
        std::stable_sort(consoles_.begin(), consoles_.end(),
                         [](const auto& a, const auto& b) { return LessMilli(a->DefPosX, b->DefPosX); });
        Reindex();

        const int nc = Count();
        // At least two entries, so left and right have a place even without consoles. Four
        // consoles give five entries: left, right and Min2 to Min4.
        xValues_.assign(static_cast<size_t>(std::max(nc + 1, 2)), 0);
        yMargins_.assign(2, 0);
        yMargins_[0] = ini.ReadFloat("Default", "Top", 0);
        yMargins_[1] = ini.ReadFloat("Default", "Bottom", 0);
        xValues_[0] = ini.ReadFloat("Default", "Left", 0);
        xValues_[1] = ini.ReadFloat("Default", "Right", 0);
        for (int n = 2; n <= nc; ++n) xValues_[static_cast<size_t>(n)] = ini.ReadFloat("Default", "Min" + std::to_string(n), 0);
        Precision = ini.ReadFloat("Default", "Precision", 0);
        marginDef_ = std::make_unique<TCupDef>(1, 1);
        marginDef_->XMinus = xValues_[0];
        marginDef_->XPlus = xValues_[1];
    } catch (...) {
        // Drops whatever was read so far, so the caller is left with an empty configuration rather
        // than a partial one, and still receives the exception.
        Reset();
        throw;
    }
    PlaceConsoles(0, 0);
}

// Puts every console at its default position first; mode 1 then packs them from the low end and
// mode 2 from the high end, while other modes keep the defaults. The work limits are reopened
// before anything else because GetMinPos and GetMaxPos read them.
void TConsoleConfig::PlaceConsoles(int mode, int cupMode) {
    const int n = Count();
    if (n == 0) return;
    for (auto& c : consoles_) {
        c->LowerWorkLimit = c->MinPos;
        c->UpperWorkLimit = c->MaxPos;
        c->SetPosition(c->DefPosX);
        c->DistributeCups(cupMode);
    }
    auto con = [this](int i) { return consoles_[static_cast<size_t>(i)].get(); };
    if (mode == 2) {
        con(n - 1)->SetPosition(con(n - 1)->GetMaxPos());
        for (int i = n - 2; i >= 0; --i) {
            const TConsole* nx = con(i + 1);
            // Works downwards from the console already placed: with that one at 3000 and its MinX
            // 60, a distance of 10 and an own MaxX of 80, this console goes to 2850. SetPosition
            // then clamps to the console's own range, which takes precedence over the packing.
            const Extended c = nx->Position - nx->MinX - Table(nx->Table).MinConsoleDist;
            con(i)->SetPosition(c - con(i)->MaxX);
        }
    } else if (mode == 1) {
        con(0)->SetPosition(con(0)->GetMinPos());
        for (int i = 1; i < n; ++i) {
            const TConsole* pv = con(i - 1);
            // Same calculation upwards: previous console at 0 with MaxX 80, distance 10 and own
            // MinX 60 give 150.
            const Extended d = pv->MaxX + pv->Position + Table(pv->Table).MinConsoleDist;
            con(i)->SetPosition(d + con(i)->MinX);
        }
    }
}

// Orders by the current Position, whereas Load orders by DefPosX, so console indexes may change
// here. The indexes are renewed at once because Prev and Next depend on them.
void TConsoleConfig::SortConsoles() {
    std::stable_sort(consoles_.begin(), consoles_.end(),
                     [](const auto& a, const auto& b) { return LessMilli(a->Position, b->Position); });
    Reindex();
    for (auto& c : consoles_) c->SortCups();
}

// Sorts the configuration itself, not a copy. With sortOnly the list comes back empty and the
// sorting is the only effect.
void TConsoleConfig::GetResultLines(bool sortOnly, TStringList* list) {
    if (!list) Fail(__FILE__, __LINE__, "aConfigList = nil");
    list->Clear();
    SortConsoles();
    if (sortOnly) return;
    for (const auto& c : consoles_)
        for (int k = 0; k < c->Count(); ++k) {
            const TCup* cup = c->GetCup(k);
            // Console and cup numbers in the lines count from 1 and follow the order just sorted.
            // The flag is set only for a state of exactly 2, taken from GetState so that assigned
            // positions count as well.
            list->Add(FormatCupPosLine(c->GetIndex() + 1, k + 1, cup->GetState() == 2, c->Position, cup->Position));
        }
}

}  // namespace kv
