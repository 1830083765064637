// The configuration editor against the control simulator: refused while a
// table is active, tool edges sent per place and on activation, machine data
// (limits, frames) after the global parameters, the about box's figures.
#include <QApplication>
#include <QLabel>

#include "foundation/global.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/config/feditcfg.h"
#include "operator/config/finfo.h"
#include "operator/modules/restoredata.h"
#include "tests/operator/configfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

// Runs the configuration editor against a simulated control and checks what arrived there, by the
// simulator's log and by reading its variables back. The editor's changes go out through the link,
// and the simulator's state comes back the same way while events are processed, so tests pump
// until a state is seen before they rely on it. Static hooks stand in for the modal dialogs, and
// messages to the operator collect in one list that a test clears between its steps.
class ConfigSim : public ConfigWithSim {
protected:
    // The hooks hold lambdas that refer to locals of the test, so they are cleared before anything
    // else is taken down. HasRegie is global and goes back to false for the next test.
    void TearDown() override {
        TEditCfg::ExecHook = nullptr;
        TEditCfg::EditGlobalParamsHook = nullptr;
        TEditCfg::AskSaveHook = nullptr;
        HasRegie = false;
        ConfigWithSim::TearDown();
    }
    // The window is not shown, since these tests call the editor's methods directly instead of
    // clicking.
    std::unique_ptr<TEditCfg> MakeEditor() {
        auto e = std::make_unique<TEditCfg>();
        e->SetMachineDef(Def());
        return e;
    }
    TPlaceDef* Place(int n) const { return Def()->PlaceByNr(n); }
    TToolDef* Tool(int n) const { return Def()->ToolList()->ToolByNr(n); }
    std::vector<std::string>& Messages() { return world_.messages; }
};

TEST_F(ConfigSim, EditorRefusesWhileTable1IsActive) {
    InstallMachineConfigEditor();
    int shown = 0;
    // Takes the place of the modal run, so shown counts how often the editor got past the refusal.
    TEditCfg::ExecHook = [&](TEditCfg&) {
        ++shown;
        return int(QDialog::Rejected);
    };
    link->SetTableActive(1, true);
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("KV_TABLE_ACTIVE[1] = 1 OK") >= 1; }));
    EditMachineConfig(CurrentMachine());
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], GetString("program_active"));
    link->SetTableActive(1, false);
    // a table running (the PLC's status) refuses as well
    ASSERT_EQ(Sim("bit 100.135.1 1"), "OK");
    // The bit is set in the simulator; the editor can refuse only once the link has received it.
    ASSERT_TRUE(PumpUntil([&] { return link->GetTableRunning(2); }));
    EditMachineConfig(CurrentMachine());
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(Sim("bit 100.135.1 0"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !link->GetTableRunning(2); }));
    EditMachineConfig(CurrentMachine());
    // The same call now gets through, which shows that the active table and the running one caused
    // the two refusals.
    EXPECT_EQ(shown, 1);
}

TEST_F(ConfigSim, DropSendsThePlaceEdge) {
    auto e = MakeEditor();
    auto drag = e->DragFromPlace(Place(2));  // drill 5 onto the sideways place T4 D1
    ASSERT_TRUE(e->AcceptsDrop(*drag, Place(4)));
    e->DropOn(*drag, Place(4), false);
    EXPECT_TRUE(Messages().empty());
    EXPECT_GE(sim.CountLog("edgeData[u1,c4,"), 1);
    // The drill of diameter 5 arrives as its radius, 5 / 2 = 2.500.
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c4,6]"), "2.500");  // radius of D1
    // the source place's unloading is not sent
    EXPECT_EQ(sim.CountLog("edgeData[u1,c2,"), 0);
}

TEST_F(ConfigSim, ActivationSendsEveryPlaceAndNamesTheFailingOne) {
    auto e = MakeEditor();
    // place 7 has no edge number: the control would take an arbitrary edge
    EXPECT_FALSE(e->Activate());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], Def()->TransmissionErrorText(7));
    // The places before the failing one have been sent although the activation as a whole answers
    // false.
    for (int t : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(t);
        EXPECT_GE(sim.CountLog("edgeData[u1,c" + std::to_string(t) + ","), 1);
    }
    // An edge number is all that place 7 lacked; with it the same activation succeeds without a
    // message.
    Place(7)->ToolEdgeNr = 1;
    Messages().clear();
    EXPECT_TRUE(e->Activate());
    EXPECT_TRUE(Messages().empty());
    EXPECT_GE(sim.CountLog("edgeData[u1,c7,"), 1);
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c1,6]"), "4.000");  // drill 8 on T1
}

TEST_F(ConfigSim, GlobalParametersSendLimitsAndFrames) {
    SystemRec.PlaceEdit = true;
    TEditCfg::AskSaveHook = [](const std::string&) { return 1; };
    auto e = MakeEditor();
    e->ToggleServiceMode();
    int edited = 0;
    TEditCfg::EditGlobalParamsHook = [&](TMaschDef& def) {
        ++edited;
        def.MinP.x = -123;
        TEdgeRec s1 = def.GetEdge(1);
        s1.Pos = TVektor{10, 20, 0};
        s1.Enabled = 1;
        def.SetEdge(1, s1);
        return true;
    };
    // at a level that may not change machine data: refused
    e->GlobalParams();
    // The refusal comes before the parameters are offered for editing, so the hook has not run.
    EXPECT_EQ(edited, 0);
    ASSERT_EQ(Messages().size(), 1u);
    ASSERT_EQ(Sim("access 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return link->GetAccessLevel() == 1; }));
    Messages().clear();
    e->GlobalParams();
    EXPECT_EQ(edited, 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(sim.Value("get /AXES/$MA_POS_LIMIT_MINUS[u1]"), "-123.000");
    // The upper limit was not edited, yet it is sent along with the lower one.
    EXPECT_EQ(sim.Value("get /AXES/$MA_POS_LIMIT_PLUS[u1]"), "5000.000");
    EXPECT_GE(sim.CountLog("LINSHIFT[c1,"), 1);
    EXPECT_GE(sim.CountLog("10.000:20.000"), 1);
    // reloaded from the saved definition
    EXPECT_DOUBLE_EQ(double(Def()->MinP.x), -123.0);
}

TEST_F(ConfigSim, AboutBoxShowsNumberAndHoursFromTheControl) {
    // Number and hours come from the control some time after the link is active, and the box is
    // filled in FormShow, so both must have arrived first.
    ASSERT_TRUE(PumpUntil([] { return !MachineNumber.empty() && !Betriebsstundenzaehler.empty(); }));
    {
        TAboutBox box;
        box.FormShow();
        // The box itself is never shown here; isVisibleTo tells whether the label would appear if
        // it were.
        EXPECT_FALSE(box.MachineNo->isVisibleTo(&box));
    }
    HasRegie = true;
    TAboutBox box;
    box.FormShow();
    EXPECT_TRUE(box.MachineNo->isVisibleTo(&box));
    EXPECT_EQ(box.MachineNo->text().toStdString(), "KV-0815");
    EXPECT_EQ(box.RunTimer->text().toStdString(), "1000:30");
    SaveScreenshot(&box, "aboutbox_sim");
}

}  // namespace
}  // namespace kv::test
