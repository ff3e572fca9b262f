// The pricing formula engine: substitute the price variables of a formula,
// evaluate the arithmetic that remains, read the result as a number.
#pragma once

#include "pricing/formula_evaluator.h"
#include "pricing/price_formula.h"
#include "pricing/price_variables.h"
#include "pricing/read_number.h"
#include "pricing/text_pairs.h"
