// Items and projectiles as a disc's scripts meet them: a projectile fired at a static box hits
// it, explodes and is deleted 500 ms later; an item thrown with a collision timeout lands on a
// post and comes to rest; callbacks delete their own objects; methods get wrong objects.
echo("start");
datablock StaticShapeData(Post) { shapeFile = "sbody.dts"; };
datablock ItemData(Gem) { shapeFile = "sbody.dts"; elasticity = 0.2; friction = 1; mass = 2; };
datablock ItemData(Glue) { shapeFile = "sbody.dts"; sticky = true; };
datablock ItemData(Brittle) { shapeFile = "sbody.dts"; };
datablock ProjectileData(Bolt) { projectileShapeName = "sbolt.dts"; lifetime = 4000; armingDelay = 0; };
datablock ProjectileData(SelfDestruct) { lifetime = 4000; };

new StaticShape(Target) { dataBlock = Post; position = "0 10 0"; };
new StaticShape(Floor) { dataBlock = Post; position = "0 -10 -100"; scale = "50 50 1"; };
new StaticShape(Thrower) { dataBlock = Post; position = "20 0 -98"; };
echo("target box" SPC Target.getWorldBox());

function Bolt::onCollision(%this, %p, %hit, %fade, %pos, %normal) {
    echo("onCollision" SPC %hit.getName() SPC %fade SPC %normal);
}
function Bolt::onExplode(%this, %p, %pos, %fade) {
    echo("onExplode" SPC %fade);
    schedule(450, 0, checkBolt, %p, 450);
    schedule(550, 0, checkBolt, %p, 550);
}
function checkBolt(%p, %ms) { echo("bolt after" SPC %ms SPC "ms exists" SPC isObject(%p)); }

function SelfDestruct::onCollision(%this, %p, %hit) {
    echo("SelfDestruct deletes itself in onCollision");
    %p.delete();
}

// Fired along +y at the target from 5 units before it.
new Projectile(Shot) { dataBlock = Bolt; initialPosition = "0 0 1"; initialVelocity = "0 100 0"; };
new Projectile(Gone) { dataBlock = SelfDestruct; initialPosition = "0.2 0 1"; initialVelocity = "0 100 0"; };

// Wrong objects.
echo("wrong class" SPC isObject(new Projectile() { dataBlock = Gem; }) SPC isObject(new Item() { dataBlock = Bolt; }));
new Projectile(Sourceless) { dataBlock = SelfDestruct; initialPosition = "0 0 500"; initialVelocity = "0 0 1"; sourceObject = 999999; };

// An item thrown from the thrower, which it ignores for a while.
function Gem::onCollision(%this, %item, %other, %vec, %speed) {
    if (!$landed) {
        $landed = true;
        echo("Gem lands on" SPC %other.getName());
    }
}
$gem = new Item(Thrown) { dataBlock = Gem; position = "20 0 -97.5"; };
echo("timeout" SPC Thrown.setCollisionTimeout(Thrower.getId()) SPC Thrown.setCollisionTimeout(Thrower) SPC Thrown.setCollisionTimeout(Gem)
     SPC Thrown.setCollisionTimeout(987654) SPC Thrown.setCollisionTimeout(""));
echo("static rotating" SPC Thrown.isStatic() SPC Thrown.isRotating());
Thrown.applyImpulse("0 0 0", "-80 0 0");

// A sticky item that deletes itself when it sticks to nothing it may stick to: it bounces.
function Glue::onStickyCollision(%this, %item) { echo("Glue sticks and deletes itself"); %item.delete(); }
new Item(Blob) { dataBlock = Glue; position = "0 -10 -90"; };
Blob.setVelocity("0 0 -30");

// An item that deletes itself from its own collision callback.
function Brittle::onCollision(%this, %item, %other) { echo("Brittle breaks on" SPC %other.getName()); %item.delete(); }
new Item(Vase) { dataBlock = Brittle; position = "0 -5 -95"; };
Vase.setVelocity("0 0 -20");

function finish() {
    echo("vase" SPC isObject(Vase));
    echo("thrown resting" SPC (VectorLen(Thrown.getVelocity()) == 0) SPC "above floor" SPC (getWord(Thrown.getPosition(), 2) > -100));
    echo("blob" SPC isObject(Blob) SPC "sticky pos" SPC Blob.getLastStickyPos());
    echo("shot" SPC isObject(Shot) SPC "gone" SPC isObject(Gone));
    echo("end");
    quit();
}
schedule(3000, 0, finish);
