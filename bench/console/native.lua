local hits = 0
local len = string.len
for i = 1, 100000 do
    hits = hits + len("NoSuchPackage") - 12
end
print(hits)
