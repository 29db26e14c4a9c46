#pragma once
// Small scene behaviours that content attaches through glTF node extras.
//
// effect_touzi: a die. With `rot` it tumbles by `rotspeed` (degrees per
// second per axis, each axis swelling and easing on its own slow sine);
// then each set flag num1..num6 shows the matching pose pos1..pos6 (Euler
// angles), the highest-numbered set flag winning.
// {"effect_touzi": {"rot": true, "rotspeed": [90, 120, 60], "num3": true, "pos3": [0, 90, 0]}}
//
// GameBGView: keeps its scene object across scene loads.
#include "engine/core/Component.h"
#include "engine/core/Transform.h"

#include <array>

namespace VFramework::Tools {

class effect_touzi final : public Engine::Cloneable<effect_touzi, Engine::Behaviour> {
public:
    bool num1 = false, num2 = false, num3 = false, num4 = false, num5 = false, num6 = false;
    bool rot = false;
    Engine::Vector3 pos1{0, 0, 0}, pos2{0, 0, 0}, pos3{0, 0, 0}, pos4{0, 0, 0}, pos5{0, 0, 0}, pos6{0, 0, 0};
    Engine::Vector3 rotspeed{0, 0, 0};
    Engine::Vector3 finalrot{0, 0, 0};

    void Update() override;
    void Deserialize(const nlohmann::json& fields) override;
};

class GameBGView final : public Engine::Cloneable<GameBGView, Engine::Behaviour> {
public:
    void Start() override;
};

} // namespace VFramework::Tools
