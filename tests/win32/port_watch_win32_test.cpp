// The Windows watch on a call table that plays the system: the test calls the notification back
// as the system would, from a thread of its own, and changes the list the watch reads. Each
// arrival comes with the list's record once the list shows it; a departure is reported on the
// system's word, even while the list still shows the port; neither twice.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "port_watch_win32.h"

using namespace serport_detail;

namespace {

// The fake system's shared state: the list handed to the watch, the callback and context captured
// at registration, the class GUID the watch filtered on, a count of registrations not yet given
// back, and a switch that makes registration fail.
struct FakeSystem {
    std::vector<SerPort_PortInfo> listed;
    NotificationCallback callback = nullptr;
    PVOID context = nullptr;
    GUID filtered = GUID();
    int registered = 0;
    bool failRegister = false;
} g_system;

// When failRegister is set, nothing is recorded and CR_CALL_NOT_IMPLEMENTED comes back; the test
// below expects Start to fail with ERROR_CALL_NOT_IMPLEMENTED as the last error. Otherwise it
// keeps what notify needs to call back later and hands out a fixed handle that fake_unregister
// checks.
CONFIGRET WINAPI fake_register(PCM_NOTIFY_FILTER filter, PVOID context, NotificationCallback callback,
                               PHCMNOTIFICATION notification) {
    if (g_system.failRegister) return CR_CALL_NOT_IMPLEMENTED;
    g_system.filtered = filter->u.DeviceInterface.ClassGuid;
    g_system.callback = callback;
    g_system.context = context;
    ++g_system.registered;
    *notification = (HCMNOTIFICATION)0x1234;
    return CR_SUCCESS;
}

// The count drops only here, so TearDown's check of zero shows that Stop gave the registration
// back.
CONFIGRET WINAPI fake_unregister(HCMNOTIFICATION notification) {
    EXPECT_EQ(notification, (HCMNOTIFICATION)0x1234);
    --g_system.registered;
    return CR_SUCCESS;
}

// Copies the test's list each time, so a test changes what the watch reads by editing
// g_system.listed; this fake never fails.
bool fake_list(std::vector<SerPort_PortInfo>& ports) {
    ports = g_system.listed;
    return true;
}

// The vendor and product ids match the VID and PID in the links below; systemId is the device
// instance id that a link must resolve to.
SerPort_PortInfo com_port(const char* name, const char* instanceId, const char* serial) {
    SerPort_PortInfo port;
    port.name = name;
    port.kind = SERPORT_PORT_USB;
    port.usbVendorId = 0x0403;
    port.usbProductId = 0x6001;
    port.usbSerial = serial;
    port.systemId = instanceId;
    return port;
}

// What the system's thread passes: the interface's symbolic link, in lower case as it often is.
void notify(CM_NOTIFY_ACTION action, const std::wstring& link) {
    // The event record plus the link's characters; the record's own one-element SymbolicLink array
    // leaves room for the terminator written below.
    std::vector<BYTE> data(sizeof(CM_NOTIFY_EVENT_DATA) + link.size() * sizeof(wchar_t));
    PCM_NOTIFY_EVENT_DATA event = (PCM_NOTIFY_EVENT_DATA)data.data();
    event->FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    std::copy(link.begin(), link.end(), event->u.DeviceInterface.SymbolicLink);
    event->u.DeviceInterface.SymbolicLink[link.size()] = L'\0';
    // The callback runs on its own thread, as the system's does, and is joined before returning,
    // so the buffer captured by reference outlives the call and the watch has handled the event
    // when notify returns.
    std::thread system([&] { g_system.callback((HCMNOTIFICATION)0x1234, g_system.context, action, event, (DWORD)data.size()); });
    system.join();
}

// These links are lower case while the instance ids given to com_port are upper case; the tests
// expect them to match, so the match ignores case.
const wchar_t A_LINK[] = L"\\\\?\\ftdibus#vid_0403+pid_6001+a1a#0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
const wchar_t B_LINK[] = L"\\\\?\\ftdibus#vid_0403+pid_6001+b7a#0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";

class Win32Watch : public ::testing::Test {
protected:
    // Every test starts with only COM1 listed and the watch using the fake calls.
    void SetUp() override {
        g_system = FakeSystem();
        g_system.listed = {com_port("\\\\.\\COM1", "ACPI\\PNP0501\\1", "")};
        watch_calls = WatchCalls{fake_register, fake_unregister, fake_list};
    }
    // Stop must run before the count is checked; the real calls are put back so no later test
    // reaches the fakes.
    void TearDown() override {
        watch.Stop();
        EXPECT_EQ(g_system.registered, 0) << "the notification was not given back";
        watch_calls = watch_real_calls();
    }

    // A zero time-out polls the watch's handle without blocking.
    bool signalled() { return WaitForSingleObject((HANDLE)watch.Handle(), 0) == WAIT_OBJECT_0; }

    // Renders each event as "+name serial" or "-name serial" so a whole batch compares as one
    // vector.
    std::vector<std::string> took() {
        std::vector<SerPort_PortEvent> events;
        EXPECT_TRUE(watch.Take(events));
        std::vector<std::string> lines;
        for (const SerPort_PortEvent& e : events)
            lines.push_back((e.change == SERPORT_PORT_ARRIVED ? "+" : "-") + e.port.name + " " + e.port.usbSerial);
        return lines;
    }

    SerPort_PortWatch watch;
};

// Start returns the current list and registers for the COM port interface class; the handle is set
// by an arrival that the list shows and cleared by Take.
TEST_F(Win32Watch, ReportsArrivalsWithTheirRecordAndDeparturesOnTheSystemsWord) {
    std::vector<SerPort_PortInfo> ports;
    ASSERT_TRUE(watch.Start(ports));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(g_system.filtered.Data1, 0x86e0d1e0u) << "the COM port interface";
    EXPECT_FALSE(signalled());

    g_system.listed.push_back(com_port("\\\\.\\COM5", "FTDIBUS\\VID_0403+PID_6001+A1A\\0000", "A1"));
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL, A_LINK);
    EXPECT_TRUE(signalled());
    EXPECT_EQ(took(), std::vector<std::string>{"+\\\\.\\COM5 A1"});
    EXPECT_FALSE(signalled());
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL, A_LINK);
    EXPECT_TRUE(took().empty()) << "an arrival of a port already there is none";

    // The adapter leaves; SetupAPI still lists it for a moment.
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL, A_LINK);
    EXPECT_EQ(took(), std::vector<std::string>{"-\\\\.\\COM5 A1"});
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL, A_LINK);
    EXPECT_TRUE(took().empty()) << "a departure of a port not there is none";
    // Present is the watch's own set, COM1 alone, even though the list still shows COM5.
    EXPECT_EQ(watch.Present().size(), 1u);
}

// The arrival comes before the list shows the port, so nothing is reported at first; the watch
// retries by itself and sets the handle again once COM9 is listed.
TEST_F(Win32Watch, AnArrivalWaitsForTheListToShowThePort) {
    std::vector<SerPort_PortInfo> ports;
    ASSERT_TRUE(watch.Start(ports));
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL, B_LINK);
    EXPECT_TRUE(took().empty()) << "no PortName yet: nothing to report";
    g_system.listed.push_back(com_port("\\\\.\\COM9", "FTDIBUS\\VID_0403+PID_6001+B7A\\0000", "B7"));
    std::vector<SerPort_PortEvent> events;
    // Waits up to 2 s in 500 ms steps; any failed Wait ends the test.
    ULONGLONG deadline = GetTickCount64() + 2000;
    while (events.empty() && GetTickCount64() < deadline)
        ASSERT_TRUE(watch.Wait(events, 500)) << "the retry sets the handle again";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].port.name, "\\\\.\\COM9");
    EXPECT_EQ(events[0].change, SERPORT_PORT_ARRIVED);
}

// A failed registration leaves the watch not started and the system's refusal as the last error.
TEST_F(Win32Watch, ASystemWithoutNotificationsCannotBeWatched) {
    g_system.failRegister = true;
    std::vector<SerPort_PortInfo> ports;
    SetLastError(0);
    EXPECT_FALSE(watch.Start(ports));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_FALSE(watch.IsStarted());
}

// The prefix and the trailing interface GUID are dropped and the remaining '#' separators become
// backslashes, e.g. "ACPI#PNP0501#1#{...}" gives "ACPI\PNP0501\1".
TEST(Win32WatchLinks, TheSymbolicLinkNamesTheDeviceInstance) {
    EXPECT_EQ(instance_id_of_link(L"\\\\?\\USB#VID_2341&PID_0043#85736323838351F0B0A1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}"),
              "USB\\VID_2341&PID_0043\\85736323838351F0B0A1");
    EXPECT_EQ(instance_id_of_link(L"\\\\?\\ACPI#PNP0501#1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}"), "ACPI\\PNP0501\\1");
}

}  // namespace
