/*
 * Assembles the dialog once in the constructor and fills in at show time what depends on the
 * installation or the machine. HasRegie splits its behaviour: with it the box is a maximized
 * window with machine number and hours, without it a small one centred on the screen. The memory
 * figure is taken from FreeMemoryPercent during construction, while showEvent calls FormShow,
 * which reloads logo and machine data. ShowAboutBox runs the whole cycle on a stack object.
 */
#include "operator/config/finfo.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "foundation/qstr.h"
#include "foundation/classes.h"
#include "foundation/picturefile.h"
#include "foundation/filereader.h"

namespace kv {

std::string AboutVersionText() { return VersionText + " [" + std::to_string(cItemClassVersion) + "]"; }

namespace {
constexpr int64_t kMaxMeminfoBytes = int64_t(1) << 20;
}  // namespace

// Splits the text into lines and picks two of them by their label. Both figures carry the same
// unit, so it cancels out: 16000 total and 4000 available give 4000 * 100 / 16000 = 25. The
// division truncates, and a missing label keeps its -1 and so makes the answer -1.
int FreeMemoryPercent() {
    std::string bytes;
    try {
        if (!ReadExistingFile("/proc/meminfo", bytes, kMaxMeminfoBytes)) return -1;
    } catch (const Exception&) {
        return -1;  // a system without it shows no figure
    }
    long long total = -1, avail = -1;
    for (const QByteArray& line : QByteArray::fromStdString(bytes).split('\n')) {
        // The columns are padded with runs of blanks; simplified() shrinks each run to one, so the
        // number lands in parts[1].
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "MemTotal:") total = parts[1].toLongLong();
        if (parts[0] == "MemAvailable:") avail = parts[1].toLongLong();
    }
    // Zero available is a valid answer, zero total is not, as it would be the divisor.
    if (total <= 0 || avail < 0) return -1;
    return static_cast<int>(avail * 100 / total);
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle(Q("Information"));
    if (HasRegie) {
        setWindowTitle(QApplication::applicationName().isEmpty() ? Q("Information") : QApplication::applicationName());
        setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowState(Qt::WindowMaximized);
    }
    auto* layout = new QVBoxLayout(this);
    Logo = new QLabel(this);
    Logo->setObjectName("Logo");
    Logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(Logo);
    auto* top = new QHBoxLayout;
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    top->addWidget(ProgramIcon);
    auto* names = new QVBoxLayout;
    ProductName = new QLabel(Q("Korvane 32"), this);
    ProductName->setObjectName("ProductName");
    QFont big = ProductName->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    ProductName->setFont(big);
    ProductName->setProperty("kvNoTranslate", true);
    names->addWidget(ProductName);
    Version = new QLabel(this);
    Version->setObjectName("Version");
    Version->setAlignment(Qt::AlignCenter);
    Version->setProperty("kvNoTranslate", true);
    names->addWidget(Version);
    Label1 = new QLabel(Q("CAM und Bedienstation für CNC-Plattenbearbeitungszentren"), this);
    Label1->setObjectName("Label1");
    names->addWidget(Label1);
    Label2 = new QLabel(Q("Alle Rechte vorbehalten."), this);
    Label2->setObjectName("Label2");
    names->addWidget(Label2);
    top->addLayout(names, 1);
    layout->addLayout(top);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setFrameShape(QFrame::HLine);
    layout->addWidget(Image1);

    auto* grid = new QGridLayout;
    LbMachineNo = new QLabel(Q("Machine-Nr: "), this);
    LbMachineNo->setObjectName("LbMachineNo");
    MachineNo = new QLabel(this);
    MachineNo->setObjectName("MachineNo");
    MachineNo->setProperty("kvNoTranslate", true);
    LbRunTimer = new QLabel(Q("Betriebsstunden: "), this);
    LbRunTimer->setObjectName("LbRunTimer");
    RunTimer = new QLabel(this);
    RunTimer->setObjectName("RunTimer");
    RunTimer->setProperty("kvNoTranslate", true);
    // Hidden until FormShow finds HasRegie set; otherwise these two grid rows stay empty.
    for (QLabel* l : {LbMachineNo, MachineNo, LbRunTimer, RunTimer}) l->setVisible(false);
    grid->addWidget(LbMachineNo, 0, 0);
    grid->addWidget(MachineNo, 0, 1);
    grid->addWidget(LbRunTimer, 1, 0);
    grid->addWidget(RunTimer, 1, 1);
    LbMemory = new QLabel(Q("Memory"), this);
    LbMemory->setObjectName("LbMemory");
    RzResourceStatus2 = new QProgressBar(this);
    RzResourceStatus2->setObjectName("RzResourceStatus2");
    RzResourceStatus2->setRange(0, 100);
    RzResourceStatus2->setFormat("%p %");
    grid->addWidget(LbMemory, 2, 0);
    grid->addWidget(RzResourceStatus2, 2, 1);
    layout->addLayout(grid);
    OKButton = new QPushButton(Q("OK"), this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(OKButton);
    row->addStretch(1);
    layout->addLayout(row);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
    Version->setText(Q(AboutVersionText()));
    const int free = FreeMemoryPercent();
    // An unknown value (-1) lies outside the bar's range, so the bar is set to 0 and hidden
    // together with its label. The figure is a snapshot and isn't refreshed while the box is open.
    RzResourceStatus2->setValue(free < 0 ? 0 : free);
    RzResourceStatus2->setVisible(free >= 0);
    LbMemory->setVisible(free >= 0);
}

// Defaulted here because the header only forward-declares TTranslator, and unique_ptr needs the
// complete type to delete it.
TAboutBox::~TAboutBox() = default;

// Can run again on a later show: it starts from a cleared logo, so a picture that can't be read
// leaves the label hidden instead of showing the earlier one.
void TAboutBox::FormShow() {
    Logo->clear();
    const std::string name = Ini ? Ini->ReadString("System", "BigLogo", "") : std::string();
    if (!name.empty()) {
        const QImage pic = ReadPicture(ResolvePath(MakeAbsolutePath(name, ExtractFileDir(GetExeName()))));
        if (!pic.isNull()) Logo->setPixmap(QPixmap::fromImage(pic));
    }
    Logo->setVisible(!Logo->pixmap().isNull());
    if (HasRegie) {
        MachineNo->setText(Q(MachineNumber));
        RunTimer->setText(Q(Betriebsstundenzaehler));
        for (QLabel* l : {LbMachineNo, MachineNo, LbRunTimer, RunTimer}) l->setVisible(true);
    }
    // The size must be settled before the move, since rect() enters the position: a 400 x 300 box
    // on a free area of 1920 x 1080 at the origin goes to (959 - 199, 539 - 149) = (760, 390).
    adjustSize();
    if (!HasRegie)
        if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TAboutBox::showEvent(QShowEvent* e) {
    Guarded("AboutBoxShow", false, [this] { FormShow(); });
    QDialog::showEvent(e);
}

// Without a parent the active window takes that role; it may be null as well, which leaves the box
// without an owner.
void ShowAboutBox(QWidget* parent) {
    Guarded("ShowAboutBox", true, [parent] {
        TAboutBox box(parent ? parent : QApplication::activeWindow());
        box.exec();
    });
}

}  // namespace kv
