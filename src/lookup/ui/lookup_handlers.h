// The single-model lookup of MainWindow: the click on 按钮开始解析 cleans the
// number in 编辑框实例型号, asks the catalogue for its record and shows the
// detail text, the four guide prices and the picture; editing the number sets
// the button caption back to "开始解析".
#pragma once

namespace vellora {

class MainWindow;

// The handler of 按钮开始解析 clicked.
void look_up_model(MainWindow& window);
// The handler of 编辑框实例型号 text changed.
void reset_lookup_caption(MainWindow& window);

// Connects both handlers to their controls.
void install_lookup_handlers(MainWindow& window);

} // namespace vellora
