// The alarm list and the PLC watch without a control: S7 operands, a row's
// subscription, values in both byte orders, writing at the allowed access
// level, the sheet with its list file, and the alarm list's parsing.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "foundation/global.h"
#include "foundation/localfmt.h"
#include "operator/alarmlist.h"
#include "operator/opcontrols.h"
#include "operator/plcstate.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

struct OperandCase {
    const char* text;
    const char* item;
    int width;
    bool real;
};

TEST(PlcOperand, GermanAndEnglishMnemonicsGiveItems) {
    const OperandCase cases[] = {
        {"Ventil = mw 10", "/PLC/Memory/Word[5]", 16, false},
        {"MW11", "/PLC/Memory/Word[5]", 16, false},
        {"M10.1", "/PLC/Memory/Bit[10.1]", 1, false},
        {"e0.1", "/PLC/Input/Bit[0.1]", 1, false},
        {"I 0 . 1", "/PLC/Input/Bit[0.1]", 1, false},
        {"A4.7", "/PLC/Output/Bit[4.7]", 1, false},
        {"QB3", "", 0, false},  // Q is no mnemonic here
        {"Q0.0", "", 0, false},
        {"AD8", "/PLC/Output/DoubleWord[2]", 32, false},
        {"OB7", "/PLC/Output/Byte[7]", 8, false},
        {"EW3", "/PLC/Input/Word[1]", 16, false},
        {"MF8", "/PLC/Memory/Float[2]", 0, true},
        {"MG12", "/PLC/Memory/Float[3]", 0, true},
        {"T7", "/PLC/S7Timer[7]", 16, false},
        {"Z3", "/PLC/S7Counter[3]", 16, false},
        {"C3", "/PLC/S7Counter[3]", 16, false},
        {"MWX", "", 16, false},  // the width is known before the offset fails
        {"MW-2", "", 16, false},
        {"MX3", "", 0, false},
        {"M", "", 0, false},
        {"DB100.DBX3.1", "/PLC/Datablock/Bit[c100,3.1]", 1, false},
        {"db20.dbw4", "/PLC/Datablock/Word[c20,2]", 16, false},
        {"DB20.DBD8", "/PLC/Datablock/DoubleWord[c20,2]", 32, false},
        {"DB20.DBB9", "/PLC/Datablock/Byte[c20,9]", 8, false},
        {"DB5.DBF4", "/PLC/Datablock/Float[c5,1]", 0, true},
        {"DB100DBB5", "", 0, false},
        {"DB100.B5", "", 0, false},
        {"DB100.DBQ5", "", 0, false},
        {"x = ", "", 0, false},
        {"", "", 0, false},
        {"P5", "", 0, false},
    };
    for (const OperandCase& c : cases) {
        SCOPED_TRACE(c.text);
        const TPlcOperand op = ParsePlcOperand(c.text);
        EXPECT_EQ(op.Item, c.item);
        EXPECT_EQ(op.Width, c.width);
        EXPECT_EQ(op.FloatMode, c.real);
    }
}

// A data connection that hands out one index per item and records the calls.
class FakeConnection : public IDataConnection {
public:
    int32_t AddItem(const std::string& address) override {
        calls.push_back("add " + address);
        auto it = index.find(address);
        if (it != index.end()) return it->second;
        return index[address] = int32_t(index.size()) + 1;
    }
    void RemoveItem(int32_t i) override { calls.push_back("remove " + std::to_string(i)); }
    QVariant ReadItem(const std::string& address) override {
        auto it = values.find(address);
        return it == values.end() ? QVariant(QString()) : QVariant(QString::fromStdString(it->second));
    }
    void Reserved4() override {}
    void Reserved5() override {}
    void Disconnect() override { calls.push_back("disconnect"); }
    std::map<std::string, int32_t> index;
    std::map<std::string, std::string> values;
    std::vector<std::string> calls;
};

class FakeServer : public IDataServer {
public:
    std::shared_ptr<IDataConnection> GetConnection(IDataClient* client) override {
        this->client = client;
        current = std::make_shared<FakeConnection>();
        return current;
    }
    std::shared_ptr<FakeConnection> current;
    IDataClient* client = nullptr;
};

class PlcWatch : public ::testing::Test {
protected:
    void SetUp() override {
        UseFormSettings(dir.path().toStdString());
        savedServer = SetDataServer(server);
        form = std::make_unique<TPLCStateFormX>();
        sheet = form->PlcStateSheetFrame1();
    }
    void TearDown() override {
        form.reset();
        SetDataServer(savedServer);
        OverrideLocalDecimalSeparator(0);
    }
    std::string Log() const { return ReadFile(dir.path().toStdString() + "/EXCEPT.TXT"); }
    QTemporaryDir dir;
    FakeLinkScope fake;
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::shared_ptr<IDataServer> savedServer;
    std::unique_ptr<TPLCStateFormX> form;
    TPlcStateSheetFrame* sheet = nullptr;
};

TEST_F(PlcWatch, RowsSubscribeWhileShownAndShowBothByteOrders) {
    EXPECT_EQ(PLCStateForm, form.get());
    EXPECT_EQ(sheet->RowCount(), 17);
    TPlcStateFrame* row = sheet->Row(0);
    row->SetVariableText("Ventil = mw 10");
    EXPECT_EQ(row->ItemAddress, "/PLC/Memory/Word[5]");
    EXPECT_EQ(row->Tag, 0);  // no connection while hidden
    form->show();
    ASSERT_TRUE(sheet->Active());
    auto c = server->current;
    EXPECT_EQ(c->calls, std::vector<std::string>{"add /PLC/Memory/Word[5]"});
    EXPECT_EQ(row->Tag, 1);

    // a word comes with its bytes exchanged
    sheet->DataChanged(1, QString("258"));
    EXPECT_EQ(row->LbDez()->text().toStdString(), "513");
    EXPECT_EQ(row->LbHex()->text().toStdString(), "201");
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(row->Led(i)->Lit(), i == 1 || i == 10) << i;
    EXPECT_EQ(row->Led(16)->UnlitColor(), QColor(Qt::black));  // 16 bits belong to the operand

    // two rows on one item share its index and both change
    TPlcStateFrame* row2 = sheet->Row(5);
    row2->SetVariableText("MW10");
    EXPECT_EQ(row2->Tag, 1);
    sheet->DataChanged(1, QString("1"));
    EXPECT_EQ(row->LbDez()->text().toStdString(), "256");
    EXPECT_EQ(row2->LbDez()->text().toStdString(), "256");

    // a double word is reversed; an unsigned one above 2^31 still shows
    TPlcStateFrame* row3 = sheet->Row(2);
    row3->SetVariableText("MD4");
    sheet->DataChanged(row3->Tag, QString("4278190080"));  // 0xFF000000
    EXPECT_EQ(row3->LbHex()->text().toStdString(), "FF");
    EXPECT_TRUE(row3->Led(1)->Lit() && row3->Led(8)->Lit() && !row3->Led(9)->Lit());

    // a new operand ends the old subscription; one that fails shows 0
    row->SetVariableText("MWX");
    EXPECT_EQ(c->calls.back(), "remove 1");
    EXPECT_EQ(row->ItemAddress, "");
    EXPECT_EQ(row->LbDez()->text().toStdString(), "0");
    EXPECT_EQ(row->Width, 16);
    EXPECT_EQ(row->Led(16)->UnlitColor(), QColor(Qt::black));
    EXPECT_EQ(row->Led(1)->Lit(), false);

    // hiding gives the connection back; the rows keep their operands
    form->hide();
    EXPECT_FALSE(sheet->Active());
    EXPECT_EQ(c->calls.back(), "disconnect");
    EXPECT_EQ(row2->ItemAddress, "/PLC/Memory/Word[5]");
    form->show();
    EXPECT_NE(server->current, c);
    EXPECT_EQ(c->calls.back(), "remove 1");  // the old subscription ended first
    EXPECT_EQ(server->current->calls.size(), 2u);  // MW10 and MD4 subscribed anew
}

TEST_F(PlcWatch, RealsReadLocaleFreeAndBadNumbersAreLogged) {
    OverrideLocalDecimalSeparator(',');
    form->show();
    TPlcStateFrame* row = sheet->Row(1);
    server->current->values["/PLC/Memory/Float[2]"] = "1.5";
    row->SetVariableText("MF8");
    EXPECT_TRUE(row->FloatMode);
    EXPECT_EQ(row->LbDez()->text().toStdString(), "1,5");  // shown in the user's notation
    EXPECT_FALSE(row->LbHex()->isEnabled());
    sheet->DataChanged(row->Tag, QString("abc"));
    EXPECT_EQ(row->LbDez()->text().toStdString(), "0");
    EXPECT_NE(Log().find("ConvertError - Float:\"abc\""), std::string::npos);
    TPlcStateFrame* intRow = sheet->Row(2);
    intRow->SetVariableText("MB1");
    sheet->DataChanged(intRow->Tag, QString("1.5"));
    EXPECT_NE(Log().find("ConvertError - Dezimal:\"1.5\""), std::string::npos);
    sheet->DataChanged(intRow->Tag, QString(" "));  // nothing changes on an empty value
    EXPECT_EQ(intRow->LbDez()->text().toStdString(), "0");
}

TEST_F(PlcWatch, WritesOnlyAtTheAllowedLevel) {
    form->show();
    TPlcStateFrame* row = sheet->Row(0);
    row->SetVariableText("MW10");
    sheet->DataChanged(row->Tag, QString("258"));
    QLineEdit* dez = row->LbDez();

    fake.link->level = 3;
    QTest::mouseDClick(dez, Qt::LeftButton);
    EXPECT_TRUE(dez->isReadOnly());
    fake.link->level = 1;
    QTest::mouseDClick(dez, Qt::LeftButton);
    ASSERT_FALSE(dez->isReadOnly());
    EXPECT_EQ(dez->palette().color(QPalette::Base), QColor(Qt::yellow));
    QTest::keyClick(dez, Qt::Key_Return);  // unchanged: the control gets its own order back
    EXPECT_EQ(fake.link->pokes, std::vector<std::string>{"/PLC/Memory/Word[5]=258"});
    EXPECT_FALSE(dez->isReadOnly());
    dez->setText("772");  // 0x0304
    QTest::keyClick(dez, Qt::Key_Escape);
    EXPECT_EQ(dez->text().toStdString(), "513");
    dez->setText("772");
    QTest::keyClick(dez, Qt::Key_Enter);
    EXPECT_EQ(fake.link->pokes.back(), "/PLC/Memory/Word[5]=1027");
    dez->setText("zwei");
    QTest::keyClick(dez, Qt::Key_Return);
    EXPECT_EQ(fake.link->pokes.size(), 2u);  // no number, no write
    // the level drops while the field is open: nothing is written
    fake.link->level = 2;
    dez->setText("1");
    QTest::keyClick(dez, Qt::Key_Return);
    EXPECT_EQ(fake.link->pokes.size(), 2u);
    EXPECT_TRUE(dez->isReadOnly());

    // the hexadecimal field writes the value it holds, in decimal
    fake.link->level = 0;
    TPlcStateFrame* b = sheet->Row(1);
    b->SetVariableText("DB100.DBB40");
    QTest::mouseDClick(b->LbHex(), Qt::LeftButton);
    b->LbHex()->setText("1F");
    QTest::keyClick(b->LbHex(), Qt::Key_Return);
    EXPECT_EQ(fake.link->pokes.back(), "/PLC/Datablock/Byte[c100,40]=31");
    // a real is written with "." whatever the user typed
    TPlcStateFrame* r = sheet->Row(2);
    r->SetVariableText("MF0");
    QTest::mouseDClick(r->LbDez(), Qt::LeftButton);
    r->LbDez()->setText("2,75");
    QTest::keyClick(r->LbDez(), Qt::Key_Return);
    EXPECT_EQ(fake.link->pokes.back(), "/PLC/Memory/Float[0]=2.75");
    QTest::mouseDClick(r->LbDez(), Qt::LeftButton);  // a second double click closes it
    EXPECT_TRUE(r->LbDez()->isReadOnly());
}

// An operand typed into a row as the user does it: a click in the box, the
// keys to the widget that has the focus, then Return, Enter or Tab. It is
// watched as one loaded from a file: the control gets the advise, the value shows.
TEST_F(PlcWatch, ATypedOperandIsWatchedAfterReturnEnterOrTab) {
    struct TypedCase {
        const char* text;
        Qt::Key key;
        const char* item;
        const char* value;
        const char* shown;
    };
    const TypedCase cases[] = {
        {"DB100.DBB32", Qt::Key_Return, "/PLC/Datablock/Byte[c100,32]", "17", "17"},
        {"MB5", Qt::Key_Tab, "/PLC/Memory/Byte[5]", "200", "200"},
        {"mw 10", Qt::Key_Enter, "/PLC/Memory/Word[5]", "258", "513"},
    };
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kPatienceMs));
    auto c = server->current;
    ASSERT_NE(c, nullptr);
    int at = 0;
    for (const TypedCase& t : cases) {
        SCOPED_TRACE(t.text);
        TPlcStateFrame* row = sheet->Row(at++);
        c->values[t.item] = t.value;
        QTest::mouseClick(row->FldVariable()->lineEdit(), Qt::LeftButton);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClicks(focus, t.text);
        ASSERT_EQ(row->GetVariableText(), t.text);
        QTest::keyClick(QApplication::focusWidget(), t.key);
        EXPECT_EQ(c->calls.empty() ? std::string() : c->calls.back(), std::string("add ") + t.item);
        EXPECT_EQ(row->ItemAddress, t.item);
        EXPECT_EQ(row->LbDez()->text().toStdString(), t.shown);
        EXPECT_EQ(row->FldVariable()->itemText(0).toStdString(), t.text);  // kept in the history
    }
}

TEST_F(PlcWatch, TheListFileFillsAndSavesAllRows) {
    std::string lines;
    for (int i = 1; i <= 20; ++i) lines += "M" + std::to_string(i) + ".0\r\n";
    const std::string file = dir.path().toStdString() + "/liste.txt";
    WriteText(file, "Ventil = MW10\r\n" + lines);
    sheet->LoadFromFile(file);
    EXPECT_EQ(sheet->Row(0)->GetVariableText(), "Ventil = MW10");
    EXPECT_EQ(sheet->Row(16)->GetVariableText(), "M16.0");
    EXPECT_EQ(sheet->Row(16)->ItemAddress, "/PLC/Memory/Bit[16.0]");
    const std::string saved = dir.path().toStdString() + "/neu.txt";
    sheet->SaveToFile(saved);
    const std::string text = ReadFile(saved);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
    EXPECT_EQ(text.substr(0, 15), "Ventil = MW10\r\n");
    sheet->ActNew();
    EXPECT_EQ(sheet->GetRowTexts(), std::vector<std::string>(17));
    EXPECT_EQ(sheet->Row(0)->ItemAddress, "");
    EXPECT_THROW(sheet->LoadFromFile(dir.path().toStdString() + "/fehlt.txt"), EFOpenError);
}

struct AlarmsCase {
    const char* what;
    const char* text;
    std::vector<std::string> rows;  // "number|time|text"
};

TEST(AlarmList, RowsComeFromTheAlarmText) {
    EnsureApp();
    TFrameAlarmList frame;
    const AlarmsCase cases[] = {
        {"one alarm", "1#700001#x#Vakuum fehlt#14:07:03#####x#manual.pdf#700001", {"700001|14:07:03|Vakuum fehlt"}},
        {"count 0", "0#700001#x#Vakuum fehlt#14:07:03", {}},
        {"empty", "", {}},
        {"count larger than the records",
         "5#1#x#A#t1#####x##   #  2 #x#B#t2#####x##",
         {"1|t1|A", "2|t2|B"}},
        {"numbers that are no positive integer are skipped",
         "3#0#x#Null#t#####x###-4#x#Minus#t#####x###abc#x#Text#t#####x##", {}},
        {"a huge count with nothing behind", "2147483647#", {}},
    };
    for (const AlarmsCase& c : cases) {
        SCOPED_TRACE(c.what);
        frame.ShowAlarms(c.text);
        std::vector<std::string> rows;
        for (int i = 0; i < frame.AlarmList()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* r = frame.AlarmList()->topLevelItem(i);
            rows.push_back((r->text(0) + "|" + r->text(1) + "|" + r->text(2)).toStdString());
        }
        EXPECT_EQ(rows, c.rows);
    }
    // a double click opens the selected alarm's help through the link
    FakeLinkScope fake;
    frame.ShowAlarms("1#700001#x#Vakuum fehlt#14:07:03#####x#manual.pdf#K7");
    frame.AlarmList()->setCurrentItem(frame.AlarmList()->topLevelItem(0));
    frame.AlarmListDblClick();
    EXPECT_EQ(fake.link->helps, std::vector<std::string>{"manual.pdf|K7"});
}

}  // namespace
}  // namespace kv::test
