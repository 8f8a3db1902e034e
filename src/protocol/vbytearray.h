#ifndef BRINDLOW_PROTOCOL_VBYTEARRAY_H
#define BRINDLOW_PROTOCOL_VBYTEARRAY_H

#include <QByteArray>
#include <QString>

// The field codec of controller payloads: big-endian typed appends at the end
// and typed pops from the front. A pop that finds too few bytes returns 0 (or
// an empty text) and takes nothing, which gives optional trailing reply
// fields their defaults.
class VByteArray : public QByteArray
{
public:
    VByteArray() = default;
    VByteArray(const QByteArray &data)
        : QByteArray(data)
    {
    }

    void vbAppendInt8(signed char number);
    void vbAppendUint8(unsigned char number);
    void vbAppendInt16(short number);
    void vbAppendUint16(unsigned short number);
    void vbAppendInt32(int number);
    void vbAppendUint32(unsigned int number);
    void vbAppendInt64(long long number);
    void vbAppendDouble16(double number, double scale);
    void vbAppendDouble32(double number, double scale);
    void vbAppendDouble64(double number, double scale);
    void vbAppendDouble32Auto(double number);
    void vbAppendString(const QString &text);

    int vbPopFrontInt8();
    int vbPopFrontUint8();
    int vbPopFrontInt16();
    int vbPopFrontUint16();
    int vbPopFrontInt32();
    unsigned int vbPopFrontUint32();
    double vbPopFrontDouble16(double scale);
    double vbPopFrontDouble32(double scale);
    double vbPopFrontDouble64(double scale);
    double vbPopFrontDouble32Auto();
    double vbPopFrontDouble64Auto();
    QString vbPopFrontString();

private:
    void appendBigEndian(quint64 value, int width);
    // Reads `width` bytes big-endian and removes them; false (and nothing
    // removed) when fewer are left.
    bool popBigEndian(quint64 &value, int width);
};

#endif // BRINDLOW_PROTOCOL_VBYTEARRAY_H
