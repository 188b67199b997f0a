local Counter = {}
Counter.__index = Counter
function Counter.bump(self, by)
    self.count = self.count + by
    return self.count
end
local obj = setmetatable({count = 0, step = 2}, Counter)
for i = 1, 100000 do
    obj:bump(obj.step - 1)
end
print(obj.count)
