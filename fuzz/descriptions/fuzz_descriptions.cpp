// Reads arbitrary bytes as a parameter description: as a file, as a
// controller's compressed description (raw and compressed whole), and the
// values behind its layout as a controller's binary configuration. Under
// ASan and UBSan. A description that reads must save and read back with the
// same layout signature; anything else aborts.
#include "../quietapplication.h"

#include "config/configparams.h"
#include "protocol/vbytearray.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkRoundTrip(const ConfigParams &set)
{
    QByteArray saved;
    QXmlStreamWriter writer(&saved);
    writer.setAutoFormatting(true);
    set.getParamsXML(writer);
    QXmlStreamReader reader(saved);
    ConfigParams back;
    if (!back.setParamsXML(reader) || back.getSignature() != set.getSignature() ||
        back.getSerializeOrder() != set.getSerializeOrder())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    ConfigParams set;
    QXmlStreamReader reader(input);
    if (set.setParamsXML(reader)) {
        checkRoundTrip(set);
        // Values for this layout, as a controller would send them.
        VByteArray values;
        values.vbAppendUint32(set.getSignature());
        values.append(input);
        set.deSerialize(values);
        VByteArray out;
        set.serialize(out);
    }

    ConfigParams raw;
    raw.loadCompressedParamsXml(input);
    ConfigParams compressed;
    compressed.loadCompressedParamsXml(qCompress(input));
    return 0;
}
