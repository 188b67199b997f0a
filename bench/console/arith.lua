local sum = 0
for i = 0, 999999 do
    sum = sum + i * 2 - i
end
print(sum)
