// A record of sixteen fields, mostly Chinese, on the paths it takes per lookup
// and per imported row: the protocol's JSON answer, and the store's column of
// a model's fields written and read back.
#include "common/json.h"
#include "store/model_fields.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const Fields record = {
    {"型号", "L43214116"},
    {"品牌", "浪琴"},
    {"系列", "嘉岚系列"},
    {"名称", "嘉岚 Flagship Heritage 女表"},
    {"人民币", "12500"},
    {"欧元", "1450"},
    {"港币", "13100"},
    {"美元", "1600"},
    {"机芯", "自动机械机芯 L595"},
    {"表壳尺寸", "29毫米"},
    {"表壳材质", "精钢"},
    {"表盘颜色", "白色"},
    {"防水深度", "30米/100英尺"},
    {"表带", "皮表带"},
    {"图片", "http://127.0.0.1:8080/pictures/L43214116.png"},
    {"说明", "经典款式，简洁大方的设计，\"适合\"日常佩戴。\r\n100%原装"},
};

void BM_ProtocolAnswer(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vellora::service::json_object(record));
    }
}
BENCHMARK(BM_ProtocolAnswer);

void BM_StoredFieldsWrite(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vellora::service::encode_fields(record));
    }
}
BENCHMARK(BM_StoredFieldsWrite);

void BM_StoredFieldsRead(benchmark::State& state) {
    const std::string stored = vellora::service::encode_fields(record);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vellora::service::decode_fields(stored));
    }
}
BENCHMARK(BM_StoredFieldsRead);

} // namespace

BENCHMARK_MAIN();
