// The lighting kit's script side as a disc meets it: the shadow detail level, filters with a
// datablock of the wrong class, decals created and dropped with wrong objects and nothing below,
// light objects attached to what is and is not a game object, volume light setters handed wrong
// objects and values, and a light deleted from its own datablock's callback.
echo("start");
setShadowDetailLevel(0.3);
echo("shadows " @ $pref::Shadows);
setShadowDetailLevel(-4);
echo("shadows " @ $pref::Shadows);
setShadowDetailLevel(7);
echo("shadows " @ $pref::Shadows);

datablock DecalData(Scorch) { textureName = "scorch"; sizeX = 1; sizeY = 1; };
datablock lkMissionLightingFilterData(Warm) { LightingFilter = "1.5 0.8 0.6 1"; LightingIntensity = 1.2; };
datablock lkLightObjectData(Lamp) { LightOn = true; StaticLight = true; SpotLight = true; SpotAngle = 30; };

new lkMissionLightingFilter(WrongFilter) { dataBlock = Scorch; };
echo("wrong filter exists " @ isObject(WrongFilter));
new lkMissionLightingFilter(GoodFilter) { dataBlock = Warm; };
echo("good filter exists " @ isObject(GoodFilter));

_lkCreateDecal("0 0 0", "1 0 0", "0 0 1", "1 1 1", GoodFilter);
_lkDropDecal("0 0 10", "1 0 0", "0 0 1", "1 1 1", Scorch);
_lkCreateDecal("0 0 0");
echo("decals tried");

new lkLightObject(Light) { dataBlock = Lamp; position = "1 2 3"; };
Light.attachToObject(NoSuchThing);
Light.attachToObject(Scorch);
Light.attachToObject(GoodFilter);
Light.detachFromObject();
Light.detachFromObject();
new lkLightObject(WrongLight) { dataBlock = Warm; };
echo("wrong light exists " @ isObject(WrongLight));

new volumeLight(Shaft) { dataBlock = Lamp; SubdivideU = 4000; SubdivideV = -2; };
Shaft.setSubdivideU(0);
Shaft.setSubdivideV(-1);
Shaft.setXextent("wide");
Shaft.setfootColour(2, 0.5, 0.25);
Shaft.setLTexture("no/such/texture");
volumeLight::setXextent(GoodFilter, 3);
GoodFilter.setShootDistance(4);
echo("shaft " @ Shaft.SubdivideU SPC Shaft.SubdivideV SPC Shaft.Xextent);

// A light that deletes itself from its datablock's callback while being added.
function Lamp::onNewDataBlock(%this, %obj) {
    if (%obj.getName() $= "Doomed") {
        echo("deleting the light from its own callback");
        %obj.delete();
    }
}
new lkLightObject(Doomed) { dataBlock = Lamp; };
echo("doomed gone " @ !isObject(Doomed));
new volumeLight(DoomedShaft) { dataBlock = Lamp; };
DoomedShaft.schedule(0, "delete");

function finish() {
    echo("end");
    quit();
}
schedule(100, 0, finish);
