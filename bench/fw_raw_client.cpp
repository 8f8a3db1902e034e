// A raw stop-and-wait firmware upload client in plain C++, the ceiling the
// upload benchmark measures against: blocking loopback TCP, a table CRC and
// liblzo2, nothing between the socket and the frames.
//   fw_raw_client PORT SIZE random|compressible [lzo]
// It connects, then times what the application's upload does up to its
// "done" report: the image's 6-byte header (size and CRC of the image), the
// erase of the new-app area, and the header and image in 384-byte chunks,
// each sent after the previous chunk's reply; with "lzo" a chunk goes
// LZO1X-1 packed where that saves more than 2 bytes. Prints the seconds.
#include <lzo/lzo1x.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The last chunk of an upload may be shorter. A full plain write is 1 command byte, 4 address
// bytes and 384 data bytes, 389 in all, so it needs the long frame form.
constexpr int chunkSize = 384;
constexpr std::uint8_t eraseNewApp = 2;
constexpr std::uint8_t writeNewAppData = 3;
constexpr std::uint8_t writeNewAppDataLzo = 81;

// Entry i is what byte i leaves after its 8 bits pass through the polynomial, top bit first. Entry
// 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth drops the top bit and
// leaves 0x1021.
const std::array<std::uint16_t, 256> crcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x8000) ? std::uint16_t((c << 1) ^ 0x1021) : std::uint16_t(c << 1);
        table[size_t(i)] = c;
    }
    return table;
}();

// Starts from 0 with no final inversion, so empty data gives 0. It serves both the frames and the
// image header.
std::uint16_t crc16(const std::uint8_t *data, size_t size)
{
    std::uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = std::uint16_t((crc << 8) ^ crcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// High byte first: a chunk length of 384 goes out as 01 80.
void appendU16(Bytes &to, std::uint16_t v)
{
    to.push_back(std::uint8_t(v >> 8));
    to.push_back(std::uint8_t(v));
}

void appendU32(Bytes &to, std::uint32_t v)
{
    appendU16(to, std::uint16_t(v >> 16));
    appendU16(to, std::uint16_t(v));
}

// The CRC covers the payload alone, not the start byte or the length. A 5-byte erase becomes 10
// bytes starting 02 05; a 389-byte write becomes 395 starting 03 01 85.
Bytes frame(const Bytes &payload)
{
    Bytes out;
    out.reserve(payload.size() + 6);
    if (payload.size() <= 255) {
        out.push_back(2);
        out.push_back(std::uint8_t(payload.size()));
    } else {
        out.push_back(3);
        appendU16(out, std::uint16_t(payload.size()));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    appendU16(out, crc16(payload.data(), payload.size()));
    out.push_back(3);
    return out;
}

// Borrows the socket: the caller closes it. Received bytes outlive a call, since TCP keeps no
// frame boundaries.
class Link
{
public:
    explicit Link(int fd)
        : mFd(fd)
    {
    }

    bool send(const Bytes &bytes)
    {
        // The socket may accept only part of the bytes, so the rest is offered again until all are
        // taken.
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(mFd, bytes.data() + sent, bytes.size() - sent, 0);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // The next reply's payload; empty when the link closed.
    Bytes payload()
    {
        for (;;) {
            if (mBuffer.size() >= 2) {
                // A head of 0 means the header is not complete yet; the long form needs a third
                // byte before its length can be read.
                size_t length = 0, head = 0;
                if (mBuffer[0] == 2) {
                    length = mBuffer[1];
                    head = 2;
                } else if (mBuffer[0] == 3 && mBuffer.size() >= 3) {
                    length = size_t(mBuffer[1]) << 8 | mBuffer[2];
                    head = 3;
                }
                // The 3 extra bytes are the CRC and the end byte. A 2-byte reply is complete at 2
                // + 2 + 3 = 7 bytes; until then the loop reads on.
                if (head && mBuffer.size() >= head + length + 3) {
                    Bytes p(mBuffer.begin() + long(head), mBuffer.begin() + long(head + length));
                    // Bytes beyond this frame stay for the next call.
                    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + long(head + length + 3));
                    return p;
                }
            }
            std::uint8_t chunk[65536];
            const ssize_t n = ::recv(mFd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return {};
            mBuffer.insert(mBuffer.end(), chunk, chunk + n);
        }
    }

private:
    int mFd;
    Bytes mBuffer;
};

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    // Without this, the kernel may hold back a small segment until earlier data is acknowledged,
    // which would add waiting to a stop-and-wait exchange.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT SIZE random|compressible [lzo]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const size_t size = size_t(std::atol(argv[2]));
    const bool random = std::strcmp(argv[3], "random") == 0;
    const bool lzo = argc > 4 && std::strcmp(argv[4], "lzo") == 0;
    if (lzo && lzo_init() != LZO_E_OK)
        return 1;

    Bytes image(size);
    // The fixed seed gives the same random image on every run. The compressible pattern repeats
    // every 192 bytes, so a full chunk holds it twice.
    std::mt19937 rng(7);
    for (size_t i = 0; i < size; ++i)
        image[i] = random ? std::uint8_t(rng()) : std::uint8_t(((i * 7) / 3) & 0x3F);

    const int fd = connectLoopback(port);
    if (fd < 0)
        return 1;
    Link link(fd);
    Bytes work(LZO1X_1_MEM_COMPRESS);
    // Room for LZO's worst case, where data that does not pack grows: 384 + 24 + 64 + 3 = 475
    // bytes.
    Bytes packed(chunkSize + chunkSize / 16 + 64 + 3);

    // Making the image and connecting stay outside the timing; the image's CRC is inside it.
    const auto start = std::chrono::steady_clock::now();
    // Addresses count from the header, not the image: a 1000-byte image makes 1006 bytes, sent at
    // 0, 384 and 768, the last chunk 238 long.
    Bytes sent;
    appendU32(sent, std::uint32_t(size));
    appendU16(sent, crc16(image.data(), image.size()));
    sent.insert(sent.end(), image.begin(), image.end());

    Bytes erase{eraseNewApp};
    appendU32(erase, std::uint32_t(size));
    // A closed link gives an empty payload, which the size test also catches.
    if (!link.send(frame(erase)) || link.payload().size() < 2)
        return 1;
    for (size_t address = 0; address < sent.size(); address += chunkSize) {
        const size_t length = std::min<size_t>(chunkSize, sent.size() - address);
        const std::uint8_t *chunk = sent.data() + address;
        Bytes payload;
        lzo_uint packedLength = 0;
        // The packed form carries 2 more bytes for the unpacked length, so a full chunk goes
        // packed at 381 bytes or fewer and plain from 382.
        if (lzo && lzo1x_1_compress(chunk, length, packed.data(), &packedLength, work.data()) == LZO_E_OK &&
            packedLength + 2 < length) {
            payload.push_back(writeNewAppDataLzo);
            appendU32(payload, std::uint32_t(address));
            appendU16(payload, std::uint16_t(length));
            payload.insert(payload.end(), packed.begin(), packed.begin() + long(packedLength));
        } else {
            payload.push_back(writeNewAppData);
            appendU32(payload, std::uint32_t(address));
            payload.insert(payload.end(), chunk, chunk + length);
        }
        if (!link.send(frame(payload)))
            return 1;
        const Bytes reply = link.payload();
        // Packed writes are also acknowledged under the plain write's command. The size test comes
        // first, so an empty reply is never indexed.
        if (reply.size() < 2 || reply[0] != writeNewAppData || reply[1] != 1)
            return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    std::printf("%.6f\n", seconds);
    return 0;
}
