// The noise suppression's weights file, as a user's copy on disk might be:
// checked, its identity taken, and loaded into a model only when the check
// passed. A damaged file is refused with its error number. The first byte
// picks the form: 0, the input is the whole file; otherwise the input is a
// list of changes (three bytes of offset, one of value) made to a valid
// file of 16-bit (odd) or 32-bit (even) precision, so that damage deep
// inside a file of the right size is reached too.
//
// KAVRU_FUZZ_WRITE_SEEDS=<folder> writes seeds there.

#include "tests/fuzz/support/fuzz_support.h"

#include "noise_suppression/core/high.h"
#include "noise_suppression/core/high_weights.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <QFile>

#include <vector>

namespace {

const std::vector<uint8_t>& validWeights(int bits) {
    static const std::vector<uint8_t> w16 = kavru::ns::testing::seededWeights(16);
    static const std::vector<uint8_t> w32 = kavru::ns::testing::seededWeights(32);
    return bits == 16 ? w16 : w32;
}

// The model checks the file as it loads it: its answer is the check's.
void checkWeights(const uint8_t* data, size_t size, bool alsoAlone) {
    char identity[KAVRU_HIGH_IDENTITY_CAPACITY];
    if (kavru_high_identity(data, size, identity, sizeof identity) != 0) kavru::fuzz::broken("no identity");
    KavruHigh* high = nullptr;
    const int created = kavru_high_create(data, size, &high);
    if (created > 0 || created < -15) kavru::fuzz::broken("an error number outside the documented ones");
    if (alsoAlone && kavru_high_weights_check(data, size) != created) {
        kavru::fuzz::broken("the model and the check disagree about a file");
    }
    if (high) kavru_high_destroy(high);
}

void writeWeightsSeeds(const QString& folder) {
    for (const int bits : {16, 32}) {
        const auto& valid = validWeights(bits);
        QFile head(folder + QStringLiteral("/head%1").arg(bits));
        if (head.open(QIODevice::WriteOnly)) {
            head.write(QByteArray(1, '\0') +
                       QByteArray(reinterpret_cast<const char*>(valid.data()), KAVRU_HIGH_DATA_OFFSET + 64));
        }
        // One change inside the table and one inside the data.
        QFile patch(folder + QStringLiteral("/patch%1").arg(bits));
        if (patch.open(QIODevice::WriteOnly)) {
            const char form = bits == 16 ? 1 : 2;
            patch.write(QByteArray(1, form) + QByteArray::fromHex("00002a07") + QByteArray::fromHex("0012347f"));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool wrote = [] {
        const QByteArray folder = qgetenv("KAVRU_FUZZ_WRITE_SEEDS");
        if (!folder.isEmpty()) writeWeightsSeeds(QString::fromLocal8Bit(folder));
        return true;
    }();
    (void)wrote;
    if (size < 1) return 0;
    if (data[0] == 0) {
        checkWeights(data + 1, size - 1, true);
        return 0;
    }
    std::vector<uint8_t> file = validWeights(data[0] % 2 ? 16 : 32);
    for (size_t at = 1; at + 4 <= size; at += 4) {
        const size_t offset = (size_t(data[at]) << 16) | (size_t(data[at + 1]) << 8) | data[at + 2];
        file[offset % file.size()] = data[at + 3];
    }
    checkWeights(file.data(), file.size(), false);
    return 0;
}
