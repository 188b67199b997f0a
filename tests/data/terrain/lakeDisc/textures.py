# Makes the lake disc's noise textures: /usr/bin/python3 textures.py (in this folder; needs PIL).
import random
from PIL import Image


def tex(path, base, seed, size=128, var=30):
    r = random.Random(seed)
    im = Image.new('RGB', (size, size))
    px = im.load()
    for y in range(size):
        for x in range(size):
            d = r.randint(-var, var)
            px[x, y] = tuple(max(0, min(255, c + d)) for c in base)
    im.save(path)


tex('terrains/terrain.mud.png', (120, 92, 60), 1)
tex('terrains/lush/grass.png', (70, 130, 50), 2)
tex('water/surface.png', (40, 90, 140), 3, 64, 20)
tex('water/env.png', (150, 170, 200), 4, 64, 10)
tex('water/shore.png', (200, 220, 230), 5, 64, 10)
tex('water/under.png', (20, 60, 90), 6, 64, 10)
