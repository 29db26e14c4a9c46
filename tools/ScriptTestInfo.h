#pragma once
// One story row of the test panel: its title, the LAN game server
// ("host:port") and whether it has a game-master seat.
#include <string>

namespace VFramework::Tools {

class ScriptTestInfo {
public:
    ScriptTestInfo(std::string name, std::string addr, bool isSetDM)
        : _name(std::move(name)), _addr(std::move(addr)), _isSetDM(isSetDM) {}
    const std::string& Name() const { return _name; }
    const std::string& Addr() const { return _addr; }
    bool IsSetDM() const { return _isSetDM; }

private:
    std::string _name;
    std::string _addr;
    bool _isSetDM;
};

} // namespace VFramework::Tools
