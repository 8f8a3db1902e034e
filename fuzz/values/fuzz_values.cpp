// Reads arbitrary bytes as configuration values: a value file, a compressed
// value string as pasted (Base64 text), an LZO stream behind it, and a value
// file sent through the compressor first. Under ASan and UBSan. Values that
// read must save, compressed, and read back the same.
#include "../../tests/config/layoutbuilder.h"
#include "../quietapplication.h"

#include "config/configparams.h"
#include "config/lzocodec.h"

#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString root = QStringLiteral("MCConfiguration");

struct Harness
{
    ConfigParams layout;

    Harness()
    {
        LayoutBuilder()
            .add("l_current_max", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
            .add("foc_f_zv", CFG_T_DOUBLE, CFG_TX_DOUBLE16)
            .add("can_status_rate_1", CFG_T_INT, CFG_TX_UINT16)
            .add("can_status_msgs_r1", CFG_T_BITFIELD, CFG_TX_UINT8)
            .add("motor_type", CFG_T_ENUM, CFG_TX_UINT8, {"a", "b", "c"})
            .add("l_invert", CFG_T_BOOL, CFG_TX_UINT8)
            .add("m_name", CFG_T_QSTRING)
            .add("m_id", CFG_T_INT, CFG_TX_INT32)
            .build(layout);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness h;
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    ConfigParams set;
    set = h.layout;
    bool read = false;
    switch (data[0] % 4) {
    case 0: {
        QXmlStreamReader reader(input);
        read = set.setXML(reader, root);
        break;
    }
    case 1:
        read = set.loadCompressed(QString::fromUtf8(input), root);
        break;
    case 2:
        read = set.loadCompressed(QString::fromLatin1(input.toBase64()), root);
        break;
    default: {
        QByteArray packed;
        if (LzoCodec::compress(input, packed))
            read = set.loadCompressed(QString::fromLatin1(packed.toBase64()), root);
        break;
    }
    }

    if (read) {
        // Doubles are written with six digits; every other value must come
        // back exactly.
        ConfigParams again;
        again = h.layout;
        if (!again.loadCompressed(set.saveCompressed(root), root))
            std::abort();
        for (const QString &name : set.getParamOrder()) {
            const ConfigParam a = set.getParamCopy(name);
            const ConfigParam b = again.getParamCopy(name);
            if (a.type != CFG_T_DOUBLE && (a.valInt != b.valInt || a.valString != b.valString))
                std::abort();
        }
    }
    return 0;
}
