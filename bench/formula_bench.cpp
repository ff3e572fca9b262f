// Substitution plus evaluation of the default pricing formulas.
#include "pricing/formula_evaluator.h"
#include "pricing/price_variables.h"

#include <benchmark/benchmark.h>

namespace {

// All three benchmarks share the same inputs, so they differ only in formula and variable order.
const vellora::PriceTexts kPrices{"1000", "1100", "9000", "12300", ""};
const vellora::RateTexts kRates{"7.8123", "7.1012", "0.9105", "8.2034"};

// Substitution and evaluation both happen inside the loop, so each counted item is one full
// substitute-and-evaluate pass.
void run_formula(benchmark::State& state, const char* formula, vellora::VariableOrder order) {
    for (auto _ : state) {
        const std::string expression = vellora::substitute_price_variables(formula, kPrices, kRates, order, false);
        benchmark::DoNotOptimize(vellora::evaluate_formula(expression));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DefaultCostFormula(benchmark::State& state) {
    run_formula(state, "欧元价*.85*(欧元汇率+300)+300", vellora::VariableOrder::calculator);
}
BENCHMARK(BM_DefaultCostFormula);

void BM_DefaultSaleFormula(benchmark::State& state) {
    run_formula(state, "(大陆价*.85+200)*.95+300", vellora::VariableOrder::calculator);
}
BENCHMARK(BM_DefaultSaleFormula);

// This uses the same formula as BM_DefaultCostFormula, so the gap between the two results shows
// the cost of batch order compared with calculator order.
void BM_DefaultCostFormulaBatchOrder(benchmark::State& state) {
    run_formula(state, "欧元价*.85*(欧元汇率+300)+300", vellora::VariableOrder::batch);
}
BENCHMARK(BM_DefaultCostFormulaBatchOrder);

} // namespace

BENCHMARK_MAIN();
