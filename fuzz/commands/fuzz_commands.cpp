// Feeds arbitrary bytes through the framer into the command layer's reply
// decoder, with bound motor and app sets, under ASan and UBSan.
#include "../../tests/config/layoutbuilder.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/packet.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

struct Harness
{
    Packet framer;
    Commands commands;
    ConfigParams motor;
    ConfigParams app;
    ConfigParams custom;
    ConfigParams motorLayout;
    ConfigParams appLayout;
    QByteArray lastFrame;

    Harness()
    {
        LayoutBuilder()
            .add("foc_offsets_cal_mode", CFG_T_INT, CFG_TX_UINT8)
            .add("foc_offsets_voltage__1", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
            .add("l_current_max", CFG_T_DOUBLE, CFG_TX_DOUBLE16)
            .add("motor_type", CFG_T_ENUM, CFG_TX_UINT8, {"a", "b", "c"})
            .add("l_invert", CFG_T_BOOL, CFG_TX_UINT8)
            .add("m_name", CFG_T_QSTRING)
            .add("m_bits", CFG_T_BITFIELD, CFG_TX_UINT16)
            .build(motorLayout);
        LayoutBuilder()
            .add("app_to_use", CFG_T_INT, CFG_TX_INT32)
            .add("app_name", CFG_T_QSTRING)
            .add("app_scale", CFG_T_DOUBLE, CFG_TX_DOUBLE32)
            .build(appLayout);
        motor = motorLayout;
        app = appLayout;
        commands.setMcConfig(&motor);
        commands.setAppConfig(&app);
        // Like the session's resolver: load the known layout with that signature.
        commands.setConfigResolver([this](bool isMc, unsigned int signature) {
            ConfigParams &set = isMc ? motor : app;
            if (signature == motorLayout.getSignature())
                set = motorLayout;
            else if (signature == appLayout.getSignature())
                set = appLayout;
        });
        QObject::connect(&framer, &Packet::packetReceived, &commands, &Commands::processPacket);
        QObject::connect(&framer, &Packet::dataToSend,
                         [this](const QByteArray &frame) { lastFrame = frame; });
        // Custom configurations are deserialised by their consumer.
        QObject::connect(&commands, &Commands::customConfigRx, [this](int, QByteArray data) {
            VByteArray vb(data);
            custom = appLayout;
            custom.deSerialize(vb);
        });
    }

    // The first byte sets up pending reads, so the stored and checked paths
    // run, for the connected controller or a CAN id behind it.
    void prepare(uint8_t selector)
    {
        commands.setSendCan((selector & 0x40) != 0, selector >> 4);
        if (selector & 1)
            commands.getMcconfStored();
        if (selector & 2)
            commands.checkMcConfig();
        if (selector & 4)
            commands.getAppConfStored();
        if (selector & 8)
            commands.customConfigGetStored(selector >> 4);
        if (selector & 0x80)
            commands.setMcconf(true);
        commands.timerSlot();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness h;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!input.isEmpty())
        h.prepare(uint8_t(input.at(0)));

    // As a byte stream: frames found in arbitrary bytes.
    h.framer.processData(input);

    // As one payload, framed and unframed again.
    h.lastFrame.clear();
    h.framer.sendPacket(input);
    if (!h.lastFrame.isEmpty())
        h.framer.processData(h.lastFrame);

    // Straight to the decoder too: empty and over-long payloads never reach it
    // through the framer.
    h.commands.processPacket(input);
    return 0;
}
